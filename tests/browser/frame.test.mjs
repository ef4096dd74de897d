// Another site's page cannot put Drillwise in a frame: a transparent frame over a decoy
// turned one click into a rating. The frame stays empty, a click on the decoy records
// nothing, and every answer carries the headers that forbid framing and sniffing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchBrowser } from './lib/browser.mjs';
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
