// Another site's page cannot put Drillwise in a frame: a transparent frame over a decoy
// turned one click into a rating. The frame stays empty, a click on the decoy records
// nothing, and every answer carries the headers that forbid framing and sniffing. Markup
// that slipped into a page cannot run either: the content policy lets no inline script
// or event handler run, and every page keeps working without them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchBrowser, watchErrors } from './lib/browser.mjs';
import { startServer } from './lib/server.mjs';

let server;
let browser;
let evil;
let evilBase;

before(async () => {
  server = await startServer({ prefix: 'drillwise-frame-' });
  server.sql(`INSERT INTO problems (slug, title, difficulty, category, lists) VALUES ('two-integer-sum', 'Two Sum', 'Easy', 'Arrays & Hashing', '["neetcode150"]');`);
  // The attacker's page, on another origin (another port), with the review page in a
  // transparent frame over a button.
  evil = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(`<!doctype html><title>win a prize</title>
      <button id="decoy" style="position:absolute;left:0;top:0;width:1200px;height:900px">Claim</button>
      <iframe id="victim" src="${server.base}/review/1" style="position:absolute;left:0;top:0;width:1200px;height:900px;opacity:0;border:0"></iframe>`);
  });
  await new Promise((r) => evil.listen(0, '127.0.0.1', r));
  evilBase = `http://127.0.0.1:${evil.address().port}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await new Promise((r) => evil?.close(r));
  await server?.stop();
});

test('a page of another origin cannot frame the review page', async () => {
  const page = await browser.newPage();
  await page.goto(evilBase);
  await page.waitForTimeout(500);
  const frame = page.frames().find((f) => f !== page.mainFrame());
  // Blocked: the frame holds the browser's error page, not the form.
  const hasForm = frame ? await frame.locator('#rate-form').count().catch(() => 0) : 0;
  assert.equal(hasForm, 0, 'the rating form did not load inside the frame');
  await page.mouse.click(600, 450);
  await page.keyboard.press('3');
  await page.waitForTimeout(300);
  assert.equal(server.sql('SELECT count(*) FROM reviews;').trim(), '0', 'nothing was rated');
  await page.close();
});

test('every answer forbids framing and sniffing', async () => {
  for (const path of ['/', '/review/1', '/static/style.css', '/no-such-page', '/healthz']) {
    const res = await fetch(server.base + path, { headers: { accept: 'text/html' } });
    assert.equal(res.headers.get('x-frame-options'), 'DENY', path);
    assert.match(res.headers.get('content-security-policy'), /frame-ancestors 'none'/, path);
    assert.equal(res.headers.get('x-content-type-options'), 'nosniff', path);
  }
});

// Every page, an error page included. Problem 1 has an animation, whose program is a
// static file too.
const PAGES = ['/', '/review/1', '/reviews', '/problems', '/animations', '/calendar', '/progress', '/settings',
  '/onboarding', '/no-such-page'];

// What an attacker would need to get into a page: an inline script and an event handler.
const INJECTED = '<script>window.__inlineRan = true;</script><img src="/no-such-image.png" onerror="window.__handlerRan = true">';

// Serves every page of `base` with INJECTED added inside it; `keepPolicy` false also
// drops the content policy, to show that the injection runs where nothing stops it.
async function injectInto(page, keepPolicy) {
  await page.route(`${server.base}/**`, async (route) => {
    if (route.request().resourceType() !== 'document') return route.continue();
    const response = await route.fetch();
    const headers = {};
    for (const [k, v] of Object.entries(response.headers())) {
      if (['content-encoding', 'content-length'].includes(k)) continue;
      if (!keepPolicy && k === 'content-security-policy') continue;
      headers[k] = v;
    }
    const body = (await response.text()).replace('</main>', `${INJECTED}</main>`);
    await route.fulfill({ status: response.status(), headers, body });
  });
}

test('an injected inline script and event handler do not run', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective));
  });
  // Without the policy the injection runs: the test can see it happen.
  await injectInto(page, false);
  await page.goto(`${server.base}/review/1`);
  await page.waitForFunction(() => window.__handlerRan === true);
  assert.equal(await page.evaluate(() => window.__inlineRan), true);
  await page.unroute(`${server.base}/**`);

  await injectInto(page, true);
  for (const path of PAGES) {
    await page.goto(server.base + path);
    await page.waitForFunction(() => window.__violations.length >= 2, null, { timeout: 5000 });
    const ran = await page.evaluate(() => [window.__inlineRan ?? false, window.__handlerRan ?? false]);
    assert.deepEqual(ran, [false, false], path);
    assert.deepEqual((await page.evaluate(() => window.__violations)).sort(), ['script-src-attr', 'script-src-elem'], path);
  }
  await context.close();
});

test('every page runs its own scripts under the policy without a violation', async () => {
  const context = await browser.newContext({ reducedMotion: 'reduce' });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
  });
  for (const path of PAGES) {
    await page.goto(server.base + path);
    await page.waitForLoadState('load');
    assert.deepEqual(await page.evaluate(() => window.__violations), [], path);
    // The theme switch is a script of its own file: it still works.
    const before = await page.evaluate(() => document.documentElement.dataset.theme ?? 'light');
    await page.locator('#theme-toggle').click();
    assert.notEqual(await page.evaluate(() => document.documentElement.dataset.theme ?? 'light'), before, path);
    await page.locator('#theme-toggle').click();
  }
  // The animation mounted from its static program, and the night look set in the head
  // holds from the first paint.
  await page.goto(`${server.base}/review/1`);
  assert.ok(await page.locator('.animation-block .dwa-stage, .animation-block [class*="dwa-"]').count() > 0, 'the animation is drawn');
  await page.evaluate(() => localStorage.setItem('drillwise-theme', 'dark'));
  await page.goto(`${server.base}/calendar`);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  // The only errors: the missing page asked for on purpose.
  assert.deepEqual(errors.filter((e) => !/404/.test(e)), []);
  await context.close();
});
