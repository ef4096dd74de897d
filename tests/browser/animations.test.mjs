// The algorithm animations in a real browser. The partials are data files that the review
// page embeds raw, so this test embeds them the same way in a harness page of its own,
// served with the shared engine and their programs from a small static server under the
// application's script policy, and drives them through their controls. Set ANIM_SHOTS=/some/dir to also write light and dark screenshots.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, watchErrors } from './lib/browser.mjs';

const SOURCE_ROOT = process.env.DRILLWISE_SOURCE_ROOT || path.resolve(import.meta.dirname, '../..');
const ANIMATIONS = path.join(SOURCE_ROOT, 'backend/app/animations');
const STATIC = path.join(SOURCE_ROOT, 'backend/app/static');
const SHOTS = process.env.ANIM_SHOTS || '';

const PARTIALS = fs.readdirSync(ANIMATIONS)
  .filter((f) => /^[a-z0-9_]+\.html$/.test(f))
  .sort();
const read = (name) => fs.readFileSync(path.join(ANIMATIONS, name), 'utf8');

// A page shaped like the application's: theme variables on :root, dark ones under
// data-theme="dark", and the partials dropped into a 700 px column.
const THEME = `
:root { --bg:#f5f6f8; --surface:#ffffff; --surface-2:#eef1f5; --text:#1b2230; --text-muted:#5f6b7d;
  --border:#d3d9e2; --accent:#4f46e5; --accent-soft:#e3e4fd; --ok:#15803d; --warn:#b45309;
  --danger:#c62828; --info:#0369a1; --font-mono:"DejaVu Sans Mono", monospace; }
:root[data-theme="dark"] { --bg:#10141b; --surface:#171c25; --surface-2:#202734; --text:#e6e9ef;
  --text-muted:#9aa4b5; --border:#323b4b; --accent:#8b8cf8; --accent-soft:#2b2d5c; --ok:#4ade80;
  --warn:#fbbf24; --danger:#f87171; --info:#38bdf8; }
body { margin:0; padding:16px; background:var(--bg); color:var(--text); font-family:"DejaVu Sans", sans-serif; }
main { width:700px; }`;

function harness(names, theme) {
  const body = names.map((n) => `<h3>${n}</h3>\n${read(n)}`).join('\n');
  return `<!doctype html><html data-theme="${theme}"><head><meta charset="utf-8"><link rel="icon" href="data:,"><title>animations</title>
<style>${THEME}</style></head><body><main>${body}</main></body></html>`;
}

let server;
let base;
let browser;

before(async () => {
  server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/page') {
      const names = (url.searchParams.get('p') || '').split(',').filter((n) => PARTIALS.includes(n));
      // The application's script policy: a partial's program runs from its static file.
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'content-security-policy': "script-src 'self'" });
      res.end(harness(names, url.searchParams.get('theme') === 'dark' ? 'dark' : 'light'));
      return;
    }
    if (url.pathname.startsWith('/static/')) {
      const file = path.normalize(path.join(STATIC, url.pathname.slice('/static/'.length)));
      if (file.startsWith(STATIC + path.sep) && fs.existsSync(file)) {
        const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.css') ? 'text/css' : 'application/octet-stream';
        res.writeHead(200, { 'content-type': type });
        res.end(fs.readFileSync(file));
        return;
      }
    }
    res.writeHead(404);
    res.end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve) ?? resolve());
});

async function openPage(names, { theme = 'light', reducedMotion = 'reduce' } = {}) {
  const context = await browser.newContext({ viewport: { width: 760, height: 900 }, reducedMotion });
  const page = await context.newPage();
  const errors = watchErrors(page);
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`); });
  await page.goto(`${base}/page?p=${names.join(',')}&theme=${theme}`);
  return { page, errors, close: () => context.close() };
}

// Opening a page costs a new renderer process, which is most of the time of a short test
// on a busy machine; the walk through every partial reuses a few pages instead, each
// navigated afresh (which resets it) and with its error list emptied.
const pagePool = [];
let poolContext;
async function borrowPage(names) {
  let entry = pagePool.pop();
  if (!entry) {
    poolContext ??= await browser.newContext({ viewport: { width: 760, height: 900 }, reducedMotion: 'reduce' });
    const page = await poolContext.newPage();
    const errors = watchErrors(page);
    page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
    page.on('response', (r) => { if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`); });
    entry = { page, errors };
  }
  entry.errors.length = 0;
  await entry.page.goto(`${base}/page?p=${names.join(',')}&theme=light`);
  return { page: entry.page, errors: entry.errors, close: async () => { pagePool.push(entry); } };
}

const progressOf = async (anim) => {
  const text = await anim.locator('.dwa-progress').textContent();
  const m = /^Step (\d+) of (\d+)$/.exec(text);
  assert.ok(m, `progress reads "${text}"`);
  return [Number(m[1]), Number(m[2])];
};

describe('animation partials as files', () => {
  test('there are 39 of them', () => assert.equal(PARTIALS.length, 39));

  for (const name of PARTIALS) {
    test(name, () => {
      const html = read(name);
      assert.ok(!html.includes('{{'), 'no template tags: the partial is embedded raw');
      assert.ok(!/<(html|head|body)\b/i.test(html), 'a fragment, not a document');
      assert.ok(!/(https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}/i.test(html.replace(/<!--[\s\S]*?-->/g, '')), 'no outside resources');
      const root = /^<div class="(anim-[a-z0-9-]+)" data-expected='([^']+)'>/.exec(html)
        || /^<div class="(anim-[a-z0-9-]+)" data-expected="([^"]+)">/.exec(html);
      assert.ok(root, 'starts with its root element carrying a class prefix and data-expected');
      const prefix = root[1];
      assert.ok(html.includes('<script src="/static/anim/engine.js"></script>'), 'loads the shared engine');
      assert.ok(html.trimEnd().endsWith('</div>'), 'the root element closes the partial');
      for (const style of html.matchAll(/<style>([\s\S]*?)<\/style>/g)) {
        const css = style[1].replace(/\/\*[\s\S]*?\*\//g, '');
        // Every rule's selectors stay inside the partial's own prefix.
        for (const rule of css.matchAll(/([^{}]+)\{[^{}]*\}/g)) {
          const selectors = rule[1].trim();
          if (selectors.startsWith('@') || /^(from|to|\d+%)$/.test(selectors)) continue;
          for (const sel of selectors.split(',')) {
            assert.ok(sel.trim().startsWith(`.${prefix}`), `selector "${sel.trim()}" is scoped under .${prefix}`);
          }
        }
        // Colours come from the theme variables; literals only as fallbacks inside var().
        const bare = css.replace(/var\(--[\w-]+,[^()]*(\([^()]*\)[^()]*)*\)/g, '');
        assert.ok(!/#[0-9a-f]{3,8}\b|\b(rgb|hsl)a?\(/i.test(bare), 'no colour literal outside a var() fallback');
      }
    });
  }

  test('the shared stylesheet takes its colours from the theme variables', () => {
    const css = fs.readFileSync(path.join(STATIC, 'anim/engine.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    const bare = css.replace(/var\(--[\w-]+,[^()]*(\([^()]*\)[^()]*)*\)/g, '');
    assert.ok(!/#[0-9a-f]{3,8}\b|\b(rgb|hsl)a?\(|(?<![\w-])(white|black)(?![\w-])/i.test(bare), 'no colour literal outside a var() fallback');
    for (const name of ['--bg', '--surface', '--surface-2', '--text', '--text-muted', '--border', '--accent',
      '--accent-soft', '--ok', '--warn', '--danger', '--info', '--font-mono']) {
      assert.ok(css.includes(`var(${name},`), `uses ${name} with a fallback`);
    }
  });

  test('class prefixes are unique', () => {
    const prefixes = PARTIALS.map((n) => /^<div class="(anim-[a-z0-9-]+)"/.exec(read(n))?.[1]);
    assert.equal(new Set(prefixes).size, PARTIALS.length);
  });
});

describe('every animation steps to its answer and back', { concurrency: 3 }, () => {
  for (const name of PARTIALS) {
    test(name, async () => {
      const { page, errors, close } = await borrowPage([name]);
      try {
        const root = page.locator('main > div').first();
        const anim = root.locator('.dwa');
        const expected = await root.getAttribute('data-expected');
        const [first, n] = await progressOf(anim);
        assert.equal(first, 1);
        assert.ok(n >= 3, `a real walk-through has several steps (has ${n})`);
        assert.ok(await anim.locator('.dwa-answer').isHidden(), 'no answer before the end');

        // Real mouse clicks at the button's place, measured once: the player reserves the
        // height of its tallest step, so its controls must not move while stepping.
        const forward = anim.getByRole('button', { name: 'Step forward' });
        await forward.scrollIntoViewIfNeeded();
        const box = await forward.boundingBox();
        for (let k = 1; k < n; k++) await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        assert.deepEqual(await progressOf(anim), [n, n]);
        assert.ok(await forward.isDisabled());
        assert.ok(await anim.locator('.dwa-answer').isVisible());
        assert.equal(await anim.locator('[data-anim-answer]').textContent(), expected);

        // Back to the start with the other control, clicked inside the page in one go (a
        // round trip per step would make this suite slow); every step has its line of text.
        const back = anim.getByRole('button', { name: 'Step back' });
        const seen = await anim.evaluate((el, steps) => {
          const look = () => ({
            caption: el.querySelector('.dwa-caption').textContent,
            lines: el.querySelectorAll('.dwa-line.is-current').length,
          });
          const out = [look()];
          for (let k = 1; k < steps; k++) {
            el.querySelector('[aria-label="Step back"]').click();
            out.push(look());
          }
          return out;
        }, n);
        const captions = seen.map((s) => s.caption);
        assert.deepEqual(await progressOf(anim), [1, n]);
        assert.ok(await back.isDisabled());
        assert.ok(await anim.locator('.dwa-answer').isHidden());
        for (const c of captions) assert.ok(c.trim().length > 10, `caption "${c}" says something`);
        // The solution's code is shown, and every step points at the line it is on.
        assert.ok(await anim.locator('.dwa-code').isVisible(), 'shows the code');
        seen.forEach((s, k) => assert.ok(s.lines > 0, `step ${n - k} highlights a line of code`));
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

describe('several animations on one page', () => {
  test('each keeps its own position, even the same partial twice', async () => {
    const names = ['two_sum.html', 'reverse_list.html', 'two_sum.html'];
    // With motion on, so that the transitions between steps run as users see them.
    const { page, errors, close } = await openPage(names, { reducedMotion: 'no-preference' });
    try {
      const anims = page.locator('.dwa');
      assert.equal(await anims.count(), 3);
      const [a, b, c] = [anims.nth(0), anims.nth(1), anims.nth(2)];
      await a.getByRole('button', { name: 'Step forward' }).click();
      await a.getByRole('button', { name: 'Step forward' }).click();
      await c.getByRole('button', { name: 'Step forward' }).click();
      assert.deepEqual((await progressOf(a))[0], 3);
      assert.deepEqual((await progressOf(b))[0], 1);
      assert.deepEqual((await progressOf(c))[0], 2);
      assert.notEqual(await a.locator('.dwa-caption').textContent(), await c.locator('.dwa-caption').textContent());
      // Playing one leaves the others where they are.
      await b.locator('select').selectOption('4');
      await b.getByRole('button', { name: 'Play' }).click();
      await page.waitForFunction((el) => /^Step [3-9]/.test(el.querySelector('.dwa-progress').textContent),
        await b.elementHandle());
      await b.getByRole('button', { name: 'Pause' }).click();
      assert.deepEqual((await progressOf(a))[0], 3);
      assert.deepEqual((await progressOf(c))[0], 2);
      // Hiding one animation's code leaves the others' alone.
      await a.getByRole('button', { name: 'Code' }).click();
      assert.equal(await a.getByRole('button', { name: 'Code' }).getAttribute('aria-pressed'), 'false');
      assert.ok(await a.locator('.dwa-code').isHidden());
      assert.ok(await c.locator('.dwa-code').isVisible());
      await a.getByRole('button', { name: 'Code' }).click();
      assert.ok(await a.locator('.dwa-code').isVisible());
      assert.equal(await page.locator('[id]').count(), 0, 'no element ids that could collide');
      // A narrower column re-measures the reserved height without a resize-loop error.
      await page.setViewportSize({ width: 520, height: 900 });
      await page.evaluate(() => { document.querySelector('main').style.width = '480px'; });
      await page.waitForTimeout(150);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('keyboard', () => {
  test('arrows step, Home and End jump, space plays and pauses', async () => {
    const { page, errors, close } = await openPage(['two_sum.html']);
    try {
      const anim = page.locator('.dwa');
      const [, n] = await progressOf(anim);
      await anim.focus();
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      assert.deepEqual(await progressOf(anim), [3, n]);
      await page.keyboard.press('ArrowLeft');
      assert.deepEqual(await progressOf(anim), [2, n]);
      await page.keyboard.press('End');
      assert.deepEqual(await progressOf(anim), [n, n]);
      assert.ok(await anim.locator('.dwa-answer').isVisible());
      await page.keyboard.press('Home');
      assert.deepEqual(await progressOf(anim), [1, n]);

      await anim.locator('select').selectOption('4');
      await anim.focus();
      await page.keyboard.press(' ');
      assert.equal(await anim.locator('.dwa-play').getAttribute('aria-label'), 'Pause');
      await page.waitForFunction((el) => el.querySelector('.dwa-progress').textContent !== `Step 1 of ${el.dataset.n}`,
        await anim.evaluateHandle((el, total) => { el.dataset.n = total; return el; }, n));
      await page.keyboard.press(' ');
      assert.equal(await anim.locator('.dwa-play').getAttribute('aria-label'), 'Play');
      const [stopped] = await progressOf(anim);
      await page.waitForTimeout(400);
      assert.equal((await progressOf(anim))[0], stopped, 'pausing stops the clock');

      // Controls are ordinary focusable buttons: Tab reaches them and Enter presses them.
      await anim.getByRole('button', { name: 'Step forward' }).focus();
      await page.keyboard.press('Enter');
      assert.equal((await progressOf(anim))[0], stopped + 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

if (SHOTS) {
  describe('screenshots', () => {
    const picks = (process.env.ANIM_SHOT_LIST || '').split(',').filter(Boolean);
    const names = picks.length ? picks.map((p) => `${p}.html`) : PARTIALS;
    for (const theme of ['light', 'dark']) {
      for (const name of names) {
        test(`${theme} ${name}`, async () => {
          fs.mkdirSync(SHOTS, { recursive: true });
          const { page, close } = await openPage([name], { theme });
          try {
            const anim = page.locator('.dwa');
            const [, n] = await progressOf(anim);
            const stem = path.join(SHOTS, `${name.slice(0, -'.html'.length)}-${theme}`);
            await anim.focus();
            for (let k = 0; k < Math.floor(n / 2); k++) await page.keyboard.press('ArrowRight');
            await page.locator('main > div').first().screenshot({ path: `${stem}-mid.png` });
            await page.keyboard.press('End');
            await page.locator('main > div').first().screenshot({ path: `${stem}-end.png` });
          } finally {
            await close();
          }
        });
      }
    }
  });
}
