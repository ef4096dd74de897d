// The settings page's account section in a real browser, against the real account
// service on loopback: signing in through the device flow (the page opens the service's
// address and polls; the test approves the code as an operator would), the status with
// its last sync, an account sync from the form, and signing out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, watchErrors } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';

const SERVICE_BIN = process.env.DRILLWISE_ACCOUNT_SERVICE_BIN;
let folder;
let service;
let serviceUrl;
let app;
let browser;

// `serve` on a free port, answered once it prints where it listens.
async function startService(dbUrl) {
  const child = spawn(SERVICE_BIN, ['serve', '--db', dbUrl, '--listen', '127.0.0.1:0', '--poll-interval', '1'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the account service did not start:\n${out}`)), 20000);
    const read = (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
  });
  return { child, url };
}

before(async () => {
  assert.ok(SERVICE_BIN, 'DRILLWISE_ACCOUNT_SERVICE_BIN names the account service binary');
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'drillwise-account-page-'));
  const dbUrl = `sqlite://${path.join(folder, 'accounts.db')}`;
  execFileSync(SERVICE_BIN, ['add-user', '--db', dbUrl, 'alice']);
  service = await startService(dbUrl);
  service.dbUrl = dbUrl;
  serviceUrl = service.url;
  app = await startServer({
    prefix: 'drillwise-account-page-',
    env: { DRILLWISE_ACCOUNT_API_URL: serviceUrl, DRILLWISE_CREDENTIAL_STORE: `file:${path.join(folder, 'credentials.json')}` },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  service?.child.kill('SIGTERM');
  fs.rmSync(folder, { recursive: true, force: true });
});

test('sign in, sync and sign out from the settings page', async () => {
  const page = await browser.newPage();
  const errors = watchErrors(page);
  await page.goto(`${app.base}/settings#account`);
  const section = page.locator('#account');
  await section.getByText('Not signed in').waitFor();

  // The page opens the service's verification address in a new window and polls.
  const popup = page.waitForEvent('popup');
  await section.getByRole('button', { name: 'Sign in' }).click();
  const opened = await popup;
  await opened.waitForURL(/user_code=/);
  const address = new URL(opened.url());
  assert.equal(address.origin, serviceUrl);
  assert.equal(address.searchParams.get('provider'), 'github');
  await section.getByText('Finish signing in in your browser').waitFor();
  execFileSync(SERVICE_BIN, ['approve-device', '--db', service.dbUrl, address.searchParams.get('user_code'), 'alice']);

  // Once approved the page reloads signed in, with the first exchange's figures.
  await section.getByText('Signed in as alice').waitFor({ timeout: 20000 });
  const status = await section.locator('p').first().innerText();
  assert.match(status, /last synced .*\d{4}/);
  // A fresh install has chosen no setting and read no site: defaults never travel.
  assert.match(status, /0 uploaded, 0 received/);
  assert.match(status, /0 changes waiting to upload/);
  assert.ok(!fs.readFileSync(path.join(app.dataDir, 'app.db')).includes(Buffer.from('"access_token"')));

  await section.getByRole('button', { name: 'Sync account' }).click();
  await page.getByText('Account synced: 0 uploaded, 0 changes received.').waitFor();

  await page.locator('#account').getByRole('button', { name: 'Sign out' }).click();
  await page.getByText('Signed out of Drillwise. Your local data is still on this device.').waitFor();
  await page.locator('#account').getByText('Not signed in').waitFor();
  assert.deepEqual(errors, []);
});
