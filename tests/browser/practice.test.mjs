// The practice-site pages in a real browser against the real server binary, whose own
// Chromium (headless) reads a NeetCode-like site that this test serves: the onboarding
// journey from the first page to Today (with the full read of solve dates it offers at
// the end and Today repeats), and the settings page's live progress bar with
// its stop button during a full import.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchBrowser, watchErrors } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';

const ROWS = Array.from({ length: 6 }, (_, i) => ({
  slug: `problem-${i}`, title: `Problem ${i}`, difficulty: ['Easy', 'Medium', 'Hard'][i % 3], solved: i < 4,
}));

// The NeetCode-like site: every page writes the Firebase sign-in record (the user is
// signed in); the practice page renders its rows after its data arrives; a problem's
// Submissions tab answers slowly, so a full import takes a few seconds.
const AUTH = `<script>setTimeout(function () {
  var req = indexedDB.open('firebaseLocalStorageDb', 1);
  req.onupgradeneeded = function () { req.result.createObjectStore('firebaseLocalStorage', { keyPath: 'fbase_key' }); };
  req.onsuccess = function () {
    var db = req.result, tx = db.transaction('firebaseLocalStorage', 'readwrite');
    tx.objectStore('firebaseLocalStorage').put({ fbase_key: 'firebase:authUser:k:[DEFAULT]',
      value: { displayName: 'Page Tester', email: 'page@example.com', providerData: [] } });
    tx.oncomplete = function () { db.close(); };
  };
}, 100);</script>`;

function site(req, res) {
  const url = new URL(req.url, 'http://x');
  const html = (body) => { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end(`<!doctype html><html><head>${AUTH}</head><body>${body}</body></html>`); };
  if (url.pathname === '/') return html('<h1>NeetCode</h1>');
  if (url.pathname.startsWith('/practice/practice/')) {
    return html(`<div id="root"></div><script>
      fetch('/api/rows').then(function (r) { return r.json(); }).then(function (rows) {
        document.getElementById('root').innerHTML = '<app-pattern-table><button class="accordion">Arrays  4 / 6</button><table>' +
          rows.map(function (r) { return '<tr><td><input type="checkbox"' + (r.solved ? ' checked' : '') + '></td><td><a href="/problems/' +
            r.slug + '/question">' + r.title + '</a></td><td>' + r.difficulty + '</td></tr>'; }).join('') + '</table></app-pattern-table>';
      });</script>`);
  }
  if (url.pathname === '/api/rows') { res.writeHead(200, { 'Content-Type': 'application/json' }); return res.end(JSON.stringify(ROWS)); }
  const problem = url.pathname.match(/^\/problems\/([^/]+)\/question$/);
  if (problem) {
    return html(`<button id="tab">Submissions</button><table><tbody id="subs"></tbody></table><script>
      document.getElementById('tab').addEventListener('click', function () {
        setTimeout(function () {
          document.getElementById('subs').innerHTML = '<tr><td><p class="submission-status-text">Accepted</p></td>' +
            '<td>python</td><td><p class="submission-date-text">3/2/2026</p></td></tr>';
        }, 900);
      });</script>`);
  }
  res.writeHead(404); res.end();
}

let fixture;
let app;
let browser;

before(async () => {
  fixture = http.createServer(site);
  await new Promise((r) => fixture.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${fixture.address().port}`;
  app = await startServer({
    prefix: 'drillwise-practice-',
    firstPage: '/onboarding',
    env: {
      DRILLWISE_NEETCODE_ORIGIN: origin,
      DRILLWISE_BROWSER_HEADLESS: '1',
      // Nothing listens there: repository discovery fails at once.
      DRILLWISE_GITHUB_API_URL: 'http://127.0.0.1:9',
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await new Promise((r) => (fixture ? fixture.close(r) : r()));
});

test('onboarding: account, practice site, first sync, then Today', { timeout: 180000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(`${app.base}/onboarding`);
  assert.equal(await page.locator('main.onboarding').getAttribute('data-stage'), 'account');
  await page.click('#account-skip');
  await page.waitForURL(/step=practice/);
  assert.equal(await page.locator('main.onboarding').getAttribute('data-stage'), 'practice');

  // Connecting runs the sign-in window and the first sync inside the request (the
  // browser keeps the page until the answer comes); the sync is visible meanwhile.
  await page.click('text=Connect NeetCode', { noWaitAfter: true });
  let seen = null;
  for (let i = 0; i < 400 && !seen; i++) {
    const p = await (await fetch(`${app.base}/sync/progress`)).json();
    if (p.active) seen = p;
    else await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(seen?.label, 'NeetCode sync');
  await page.waitForURL(/\/onboarding\?message=.*practice=connected/, { timeout: 120000 });
  assert.equal(await page.locator('main.onboarding').getAttribute('data-stage'), 'complete_local');
  assert.match(await page.locator('.banner-ok').innerText(), /NeetCode connected and synced: 6 problems, 4 solved\./);
  // The first sync read no history, so the four cards rest on estimated dates: the end
  // of the journey offers the full read with its expected time and waits for the user.
  assert.match(await page.locator('#history-offer').innerText(),
    /4 cards rest on estimated dates[^]*Read all 4 solved problems' dates now: under a minute/);
  assert.equal(await page.locator('main.onboarding[data-auto-open-today]').count(), 0);
  // Today says the same until the dates are read (the full read itself is the next test's).
  await Promise.all([page.waitForURL(`${app.base}/`), page.click('#open-today')]);
  assert.match(await page.locator('#estimated-dates').innerText(),
    /^4 cards rest on estimated dates: no solve date was read for them yet\. Each sync reads the real dates of 12 more\./);
  assert.equal(app.sql("SELECT value FROM settings WHERE key = 'neetcode_connected';").trim(), '1');
  assert.equal(app.sql('SELECT count(*) FROM problems;').trim(), '6');
  assert.deepEqual(errors, []);
  await context.close();
});

test('settings: a full import draws its progress and stops on request', { timeout: 180000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(`${app.base}/settings#practice-account`);
  await page.click('form[data-sync] >> text=Full import');

  // An activity bar while there is no count to show ...
  const box = page.locator('#sync-progress');
  await box.waitFor({ state: 'visible' });
  assert.ok(await page.locator('#sync-bar.indeterminate').count() === 1);
  // ... and a determinate one, with the item, while the histories are read.
  await page.waitForFunction(() => /Fetching submission history/.test(document.getElementById('sync-phase').textContent),
    null, { timeout: 60000 });
  await page.waitForFunction(() => !document.getElementById('sync-bar').classList.contains('indeterminate'));
  assert.match(await page.locator('#sync-phase').innerText(), /^NeetCode sync: Fetching submission history…$/);
  // The problem as the list titled it, not its slug.
  assert.match(await page.locator('#sync-detail').innerText(), /^\d of 6 · Problem \d$/);
  const width = await page.locator('#sync-bar > span').evaluate((el) => el.style.width);
  assert.match(width, /^\d+%$/);

  // Stop once a history was read: the tab being read is left at once, and the page
  // says so with what was kept.
  await page.waitForFunction(() => /^[2-5] of 6/.test(document.getElementById('sync-detail').textContent));
  await page.click('#sync-stop');
  await page.waitForURL(/\/settings\?message=/, { timeout: 60000 });
  assert.match(await page.locator('.banner-ok > span:last-child').innerText(),
    /^Sync stopped\. Kept what was read: 6 problems, 4 solved, 0 newly solved, \d submission records\./);
  const fetched = Number(app.sql("SELECT count(*) FROM submissions WHERE source = 'neetcode_submission_history';").trim());
  assert.ok(fetched >= 1 && fetched < 6, `fetched ${fetched} histories before the stop`);
  const progress = await (await fetch(`${app.base}/sync/progress`)).json();
  assert.equal(progress.active, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('settings: disconnect, then connect again with the sign-in shown as waiting', { timeout: 180000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const errors = watchErrors(page);
  page.on('dialog', (d) => d.accept());
  await page.goto(`${app.base}/settings#practice-account`);
  await page.click('form[action="/sync/disconnect"] button');
  await page.waitForURL(/\/settings\?message=/);
  assert.equal(await page.locator('.banner-ok > span:last-child').innerText(), 'Disconnected. Local browser session removed.');
  assert.equal(app.sql("SELECT value FROM settings WHERE key = 'neetcode_connected';").trim(), '0');

  // The connect runs as a script request: the page says what it waits for, then moves
  // on to Today with the first sync's result.
  await page.click('form[action="/sync/connect"] button');
  await page.waitForFunction(() => /Waiting for your NeetCode sign-in/.test(document.getElementById('sync-phase').textContent));
  await page.waitForURL(/\/\?message=/, { timeout: 120000 });
  assert.equal(await page.locator('.banner-ok > span:last-child').innerText(), 'NeetCode connected and synced: 6 problems, 4 solved.');
  assert.equal(app.sql("SELECT value FROM settings WHERE key = 'neetcode_connected';").trim(), '1');
  assert.deepEqual(errors, []);
  await context.close();
});
