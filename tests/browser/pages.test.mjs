// The pages in a real browser against the real server binary: a small study set is
// seeded with the sqlite3 tool, then the daily loop is walked by mouse and keyboard
// (answer a prompt, rate a review with a key, edit and delete it), settings are saved
// with good and bad values (a refused form comes back with every typed value kept and
// the message beside its field), a wallpaper is uploaded, the theme is switched, and the
// local data is erased with the page's token. Any console error fails the test.
//
// Set PAGE_SHOTS=/some/dir to also write screenshots at 700x500 and 1440x900 in the day
// and night looks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchBrowser, watchErrors } from './lib/browser.mjs';

const SERVER_BIN = process.env.DRILLWISE_SERVER_BIN;
const SHOTS = process.env.PAGE_SHOTS || '';
const DAY = 86400 * 1000;

let server;
let serverLog = '';
let base;
let dataDir;
let browser;

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function waitHealthy(url, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    try {
      const r = await fetch(`${url}/healthz`);
      if (r.ok) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`server did not become healthy:\n${serverLog}`);
}

const iso = (ms) => new Date(ms).toISOString().replace('Z', '+00:00');
const q = (s) => (s === null ? 'NULL' : `'${String(s).replaceAll("'", "''")}'`);

function sql(statements) {
  execFileSync('sqlite3', [path.join(dataDir, 'app.db')], { input: `${statements}\n` });
}

function sqlValue(query) {
  return execFileSync('sqlite3', [path.join(dataDir, 'app.db'), query]).toString().trim();
}

// Eight problems of NeetCode 150; the first five solved at known times, so scheduling
// the first prompt gives every solved problem a card built from its dates.
const PROBLEMS = [
  ['two-integer-sum', 'Two Sum', 'Easy', 'Arrays & Hashing', 40],
  ['valid-sudoku', 'Valid Sudoku', 'Medium', 'Arrays & Hashing', 35],
  ['is-palindrome', 'Valid Palindrome <b>', 'Easy', 'Two Pointers', 28],
  ['car-fleet', 'Car Fleet', 'Medium', 'Stack', 12],
  ['trapping-rain-water', 'Trapping Rain Water', 'Hard', 'Two Pointers', 6],
  ['reverse-a-linked-list', 'Reverse Linked List', 'Easy', 'Linked List', null],
  ['invert-a-binary-tree', 'Invert Binary Tree', 'Easy', 'Trees', null],
  ['daily-temperatures', 'Daily Temperatures', 'Medium', 'Stack', null],
];

function seed() {
  const now = Date.now();
  const rows = [];
  PROBLEMS.forEach(([slug, title, diff, cat, solvedDaysAgo], i) => {
    const id = i + 1;
    rows.push(`INSERT INTO problems (id, slug, title, difficulty, category, url, lists, list_positions, created_at)
      VALUES (${id}, ${q(slug)}, ${q(title)}, ${q(diff)}, ${q(cat)}, ${q(`https://neetcode.io/problems/${slug}`)},
              '["neetcode150", "blind75"]', '{"neetcode150": ${id}, "blind75": ${id}}', ${q(iso(now))});`);
    if (solvedDaysAgo !== null) {
      const at = iso(now - solvedDaysAgo * DAY);
      rows.push(`INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at,
        first_success_at_source, last_success_at_source, first_seen_solved_at)
        VALUES (${id}, 1, ${q(at)}, ${q(at)}, 'neetcode_submission_history', 'neetcode_submission_history', ${q(at)});`);
    }
  });
  rows.push(`INSERT INTO submissions (id, problem_id, external_submission_id, submitted_at, status, language, source, created_at)
    VALUES (1, 4, 'x1', ${q(iso(now - 2 * 3600 * 1000))}, 'accepted', 'python', 'neetcode_github_repo', ${q(iso(now))});`);
  rows.push(`INSERT INTO pending_events (id, kind, problem_id, submission_id, detected_at, detail, resolved)
    VALUES (1, 'newly_solved', 5, NULL, ${q(iso(now - 3600 * 1000))}, 'Solved on NeetCode', 0);`);
  rows.push(`INSERT INTO pending_events (id, kind, problem_id, submission_id, detected_at, detail, resolved)
    VALUES (2, 'new_submission', 4, 1, ${q(iso(now - 1800 * 1000))}, 'Accepted in Python', 0);`);
  rows.push(`INSERT INTO settings (key, value) VALUES ('neetcode_connected', '1'), ('neetcode_username', 'Ada Lovelace');`);
  rows.push(`INSERT INTO sync_log (started_at, finished_at, status, summary) VALUES
    (${q(iso(now - 3 * 3600 * 1000))}, ${q(iso(now - 3 * 3600 * 1000 + 60000))}, 'ok',
     '{"problems_seen": 150, "solved_total": 5, "newly_solved": 1, "submissions_ingested": 9}');`);
  sql(`BEGIN;\n${rows.join('\n')}\nCOMMIT;`);
}

// A tiny valid PNG: one pixel of the given colour, for the upload.
function pngPixel(r, g, b) {
  const crc = (buf) => {
    let c = ~0;
    for (const byte of buf) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4); sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(1, 0); ihdr.writeUInt32BE(1, 4);
  ihdr[8] = 8; ihdr[9] = 2;
  const raw = Buffer.from([0, r, g, b]);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

before(async () => {
  assert.ok(SERVER_BIN, 'DRILLWISE_SERVER_BIN names the server binary');
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'drillwise-pages-'));
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  server = spawn(SERVER_BIN, [], {
    env: { PATH: process.env.PATH, TALLOWAY_DATA: dataDir, TALLOWAY_PORT: String(port), DRILLWISE_PARENT_WATCHDOG: '0' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  server.stdout.on('data', (d) => { serverLog += d; });
  server.stderr.on('data', (d) => { serverLog += d; });
  await waitHealthy(base);
  const first = await fetch(`${base}/`);  // the first page creates the database
  assert.equal(first.status, 200, await first.text());
  seed();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (server) {
    server.kill('SIGTERM');
    await new Promise((r) => (server.exitCode !== null ? r() : server.once('exit', r)));
  }
  if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
});

async function openPage({ width = 1280, height = 900, colorScheme = 'light' } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme, reducedMotion: 'reduce' });
  const page = await context.newPage();
  const errors = watchErrors(page);
  // A request cut short because the page moved on (a key press navigates at once) is
  // not a fault; any other failure is.
  page.on('requestfailed', (r) => {
    if (r.failure()?.errorText !== 'net::ERR_ABORTED') errors.push(`request failed: ${r.url()} ${r.failure()?.errorText}`);
  });
  page.on('response', (r) => { if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`); });
  page.on('dialog', (d) => d.accept());
  return { page, errors, context };
}

const noErrors = (errors) => assert.deepEqual(errors, [], `browser errors:\n${errors.join('\n')}\nserver:\n${serverLog}`);

// A refused form answers 422 (403 for the erase) on purpose; the browser reports that
// status twice, as a response and on the console. Anything else still counts.
const withoutRefusals = (errors) => errors.filter((e) => !/(^|status of )(422|403)\b/.test(e));

// Posts a form by clicking `button` and waits for the page the server answers with (a
// refused form comes back at the address it was posted to); returns that answer.
async function postAndWait(page, button) {
  const [res] = await Promise.all([page.waitForResponse((r) => r.request().method() === 'POST'), button.click()]);
  await page.waitForLoadState('load');
  return res;
}

// The message shown right after a field, and whether the field points to it.
async function messageBeside(page, fieldSelector) {
  return page.locator(fieldSelector).evaluate((el) => {
    const next = el.nextElementSibling;
    const described = (el.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
    return {
      text: next && /field-(error|warning|ok)/.test(next.className) ? next.textContent : null,
      pointed: !!next && described.includes(next.id),
      invalid: el.getAttribute('aria-invalid') === 'true',
    };
  });
}

test('every page opens with the navigation and without errors', async () => {
  const { page, errors, context } = await openPage();
  const pages = ['/', '/review/1', '/reviews', '/problems', '/animations', '/calendar', '/progress', '/settings'];
  for (const p of pages) {
    const res = await page.goto(base + p);
    assert.equal(res.status(), 200, p);
    assert.equal(await page.locator('.topnav').count(), 1, `${p}: the navigation`);
    assert.equal(await page.locator('#theme-toggle').count(), 1, `${p}: the theme switch`);
  }
  // The navigation reaches every page without typing an address.
  await page.goto(`${base}/`);
  for (const label of ['Reviews', 'Problems', 'Animations', 'Calendar', 'Progress', 'Settings', 'Today']) {
    await page.locator('.topnav .nav-links a', { hasText: label }).click();
    await page.waitForLoadState('load');
    assert.equal(await page.locator('.nav-links a.active').textContent(), label);
  }
  // A title with markup in it reaches the page as text.
  await page.goto(`${base}/review/3`);
  assert.equal(await page.locator('h1').textContent(), 'Valid Palindrome <b>');
  noErrors(errors);
  await context.close();
});

test('the daily loop: answer a prompt, rate with the keyboard, edit and delete', async () => {
  const { page, errors, context } = await openPage();
  await page.goto(`${base}/`);
  assert.match(await page.locator('h1').textContent(), /^Good (morning|afternoon|evening), Ada$/);

  // The prompts fold into one line; opening it lists them.
  assert.match(await page.locator('.activity-summary').textContent(), /2 new on your practice site/);
  await page.locator('.activity-summary').click();
  // Scheduling the newly solved problem gives every solved problem its card.
  const solved = page.locator('.activity-item', { hasText: 'Trapping Rain Water' });
  await solved.getByRole('button', { name: 'Schedule' }).click();
  await page.waitForURL(`${base}/`);
  assert.equal(sqlValue('SELECT count(*) FROM review_state'), '5');
  await page.locator('.activity-summary').click();
  assert.ok(await page.locator('.items .item').count() > 0, 'reviews are listed');

  // "Rate it" on the other prompt opens its review page carrying the prompt.
  await page.locator('.activity-item', { hasText: 'Car Fleet' }).getByRole('button', { name: 'Rate it' }).click();
  await page.waitForURL(/\/review\/4\?event_id=2$/);
  assert.equal(await page.locator('input[name="event_id"]').inputValue(), '2');

  // Key 3 is Good.
  await page.locator('h1').click();
  await Promise.all([page.waitForURL(/\/\?undo=\d+$/), page.keyboard.press('3')]);
  assert.equal(sqlValue("SELECT rating || ',' || triggering_submission_id FROM reviews WHERE problem_id = 4"), 'good,1');
  assert.equal(sqlValue('SELECT count(*) FROM pending_events WHERE resolved = 0'), '0');
  assert.equal(await page.locator('.activity').count(), 0, 'no prompt left');

  // Typing a note does not rate.
  await page.goto(`${base}/review/2`);
  await page.locator('#note').fill('1 2 3 4');
  assert.equal(sqlValue('SELECT count(*) FROM reviews WHERE problem_id = 2'), '0');
  await page.locator('#failure_reason').selectOption('Edge-case mistake');
  await Promise.all([page.waitForURL(/\/\?undo=\d+$/), page.locator('button.rate-hard').click()]);
  assert.equal(sqlValue("SELECT note || '|' || failure_reason FROM reviews WHERE problem_id = 2"), '1 2 3 4|Edge-case mistake');

  // Edit the Car Fleet review to Easy, then delete it.
  await page.goto(`${base}/review/4#history`);
  const entry = page.locator('.history-item').first();
  await entry.locator('summary').click();
  await entry.locator('select[name="rating"]').selectOption('easy');
  await entry.locator('textarea[name="note"]').fill('monotonic stack');
  await Promise.all([page.waitForURL(/\/review\/4\?undo=\d+#history$/), entry.getByRole('button', { name: 'Save changes' }).click()]);
  assert.equal(sqlValue("SELECT rating || '|' || note FROM reviews WHERE problem_id = 4"), 'easy|monotonic stack');
  assert.equal(await page.locator('.history-item summary .chip').first().textContent(), 'Easy');
  const again = page.locator('.history-item').first();
  await again.locator('summary').click();
  await Promise.all([page.waitForURL(/\/review\/4\?undo=\d+#history$/), again.getByRole('button', { name: 'Delete' }).click()]);
  assert.equal(sqlValue('SELECT count(*) FROM reviews WHERE problem_id = 4'), '0');
  assert.equal(await page.locator('.history-item').count(), 0);
  noErrors(errors);
  await context.close();
});

test('screenshots at two sizes in both looks', { skip: !SHOTS }, async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  for (const [w, h] of [[700, 500], [1440, 900]]) {
    for (const theme of ['light', 'dark']) {
      const { page, errors, context } = await openPage({ width: w, height: h });
      await page.addInitScript((t) => localStorage.setItem('drillwise-theme', t), theme);
      for (const [name, p] of [['today', '/'], ['review', '/review/1'], ['history', '/review/2#history'], ['settings', '/settings'], ['reviews', '/reviews'],
        ['progress', '/progress']]) {
        await page.goto(base + p);
        await page.screenshot({ path: path.join(SHOTS, `${name}-${w}x${h}-${theme}.png`), fullPage: w > 1000 });
      }
      noErrors(errors);
      await context.close();
    }
  }
});

test('settings: good values are saved, bad ones refused', async () => {
  const { page, errors, context } = await openPage();
  await page.goto(`${base}/settings`);
  await page.locator('#target_list').selectOption('blind75');
  await page.locator('#max_new_per_day').fill('2');
  await page.locator('#deadline').fill('2027-01-31');
  await page.locator('.day-pick', { hasText: 'Sat' }).click();  // Monday to Friday remain
  await Promise.all([page.waitForURL(`${base}/settings?saved=1`), page.getByRole('button', { name: 'Save settings' }).click()]);
  assert.match(await page.locator('.banner-ok').first().textContent(), /Settings saved/);
  const stored = sqlValue("SELECT group_concat(key || '=' || value, ';') FROM (SELECT * FROM settings WHERE key IN ('target_list', 'max_new_per_day', 'deadline', 'study_days') ORDER BY key)");
  assert.equal(stored, 'deadline=2027-01-31;max_new_per_day=2;study_days=0,1,2,3,4;target_list=blind75');

  const bad = await context.request.post(`${base}/settings`, { form: { target_list: 'blind75', max_new_per_day: 'lots' } });
  assert.equal(bad.status(), 422);
  assert.deepEqual((await bad.json()).detail[0].loc, ['body', 'max_new_per_day']);
  assert.equal(sqlValue("SELECT value FROM settings WHERE key = 'max_new_per_day'"), '2');

  // A value nobody can mean, among other edits: the page comes back with every edit
  // kept and the message beside the field; nothing is stored.
  await page.goto(`${base}/settings`);
  await page.locator('#target_list').selectOption('neetcode250');
  await page.locator('#max_new_per_day').fill('3');
  await page.locator('#max_reviews_per_day').fill('99999999999999999999999');
  await page.locator('.day-pick', { hasText: 'Sun' }).click();
  await page.locator('details.advanced summary', { hasText: 'Sync options' }).click();
  await page.locator('#github_repo_url').fill('https://gitlab.com/me/solutions');
  const refused = await postAndWait(page, page.getByRole('button', { name: 'Save settings' }));
  assert.equal(refused.status(), 422);
  assert.match(await page.locator('.banner-error').textContent(), /The settings were not saved: correct the marked fields and save again\./);
  assert.deepEqual(await messageBeside(page, '#max_reviews_per_day'), { text: 'Enter a whole number from 0 to 10,000.', pointed: true, invalid: true });
  assert.deepEqual(await messageBeside(page, '#github_repo_url'),
    { text: 'Enter the repository\'s address on GitHub, such as https://github.com/you/leetcode-solutions, or leave it empty.', pointed: true, invalid: true });
  assert.equal(await page.locator('#max_reviews_per_day').inputValue(), '99999999999999999999999');
  assert.equal(await page.locator('#target_list').inputValue(), 'neetcode250');
  assert.equal(await page.locator('#max_new_per_day').inputValue(), '3');
  assert.equal(await page.locator('#deadline').inputValue(), '2027-01-31');
  assert.equal(await page.locator('#github_repo_url').inputValue(), 'https://gitlab.com/me/solutions');
  assert.ok(await page.locator('#github_repo_url').isVisible(), 'the folded options are open');
  assert.ok(await page.locator('.day-pick', { hasText: 'Sun' }).locator('input').isChecked());
  assert.ok(!(await page.locator('.day-pick', { hasText: 'Sat' }).locator('input').isChecked()));
  assert.equal(sqlValue("SELECT value FROM settings WHERE key = 'max_new_per_day'"), '2');
  assert.equal(sqlValue("SELECT value FROM settings WHERE key = 'target_list'"), 'blind75');
  // Corrected, the same page saves everything that was typed.
  await page.locator('#max_reviews_per_day').fill('12');
  await page.locator('#github_repo_url').fill('');  // (a real address would be fetched from the network)
  await Promise.all([page.waitForURL(`${base}/settings?saved=1`), page.getByRole('button', { name: 'Save settings' }).click()]);
  assert.equal(sqlValue("SELECT group_concat(value, ';') FROM (SELECT value FROM settings WHERE key IN ('target_list', 'max_new_per_day', 'max_reviews_per_day', 'study_days') ORDER BY key)"),
    '3;12;0,1,2,3,4,6;neetcode250');
  const wall = await context.request.post(`${base}/settings/wallpaper`, { form: { choice: 'mars' }, maxRedirects: 0 });
  assert.equal(wall.status(), 400);
  assert.equal((await wall.json()).detail, 'Unknown wallpaper');
  noErrors(withoutRefusals(errors));
  await context.close();
});

test('a review form that refuses a value keeps what was typed', async () => {
  const { page, errors, context } = await openPage();
  // A page from another version offers a help level this one does not know.
  await page.goto(`${base}/review/7`);
  await page.locator('#help_level').evaluate((sel) => sel.add(new Option('Asked a friend', 'friend')));
  await page.locator('#help_level').selectOption('friend');
  await page.locator('#failure_reason').selectOption('Implementation bug');
  await page.locator('#note').fill('off by one in the inner loop');
  await postAndWait(page, page.locator('button.rate-hard'));
  assert.deepEqual(await messageBeside(page, '#help_level'), { text: 'Choose one of the listed kinds of help.', pointed: true, invalid: true });
  assert.equal(await page.locator('#note').inputValue(), 'off by one in the inner loop');
  assert.equal(await page.locator('#failure_reason').inputValue(), 'Implementation bug');
  assert.equal(sqlValue('SELECT count(*) FROM reviews WHERE problem_id = 7'), '0');
  // Choosing a level of the list, the same page rates with the note.
  await page.locator('#help_level').selectOption('hint');
  await Promise.all([page.waitForURL(/\/\?undo=\d+$/), page.locator('button.rate-hard').click()]);
  assert.equal(sqlValue("SELECT rating || '|' || help_level || '|' || note FROM reviews WHERE problem_id = 7"), 'hard|hint|off by one in the inner loop');

  // A history entry: the refused edit comes back open, with its note and the message.
  await page.goto(`${base}/review/7#history`);
  const entry = page.locator('.history-item').first();
  await entry.locator('summary').click();
  await entry.locator('select[name="failure_reason"]').evaluate((sel) => sel.add(new Option('Tired', 'Tired')));
  await entry.locator('select[name="failure_reason"]').selectOption('Tired');
  await entry.locator('textarea[name="note"]').fill('rewrote it');
  await postAndWait(page, entry.getByRole('button', { name: 'Save changes' }));
  const reopened = page.locator('.history-item[open]');
  assert.equal(await reopened.count(), 1);
  const reason = await reopened.locator('select[name="failure_reason"]').getAttribute('id');
  assert.deepEqual(await messageBeside(page, `#${reason}`), { text: 'Choose one of the listed reasons.', pointed: true, invalid: true });
  assert.equal(await reopened.locator('textarea[name="note"]').inputValue(), 'rewrote it');
  assert.equal(sqlValue('SELECT note FROM reviews WHERE problem_id = 7'), 'off by one in the inner loop');
  noErrors(withoutRefusals(errors));
  await context.close();
});

test('wallpaper: pick a built-in one, upload our own, and serve it back', async () => {
  const { page, errors, context } = await openPage();
  await page.goto(`${base}/settings#wallpaper`);
  await Promise.all([page.waitForURL(`${base}/settings#wallpaper`), page.locator('.wall-choice', { hasText: 'New York' }).click()]);
  assert.match(await page.locator('.wall').getAttribute('style'), /nyc-day\.webp/);

  await page.locator('#wall-light').setInputFiles({ name: 'Sunrise.PNG', mimeType: 'image/png', buffer: pngPixel(250, 200, 150) });
  await Promise.all([page.waitForURL(`${base}/settings?wallpaper=saved#wallpaper`), page.getByRole('button', { name: 'Upload' }).click()]);
  assert.equal(await page.locator('#wallpaper .field-ok').textContent(), 'Wallpaper saved.');
  const style = await page.locator('.wall').getAttribute('style');
  assert.match(style, /--wall-light: url\('\/userwall\/custom-light\.webp\?v=\d+'\)/);
  assert.match(style, /--wall-dark: url\('\/userwall\/custom-light\.webp\?v=\d+'\)/, 'one image serves day and night');
  const img = await context.request.get(`${base}/userwall/custom-light.webp`);
  assert.equal(img.status(), 200);
  assert.equal(img.headers()['content-type'], 'image/webp');
  // The stored image decodes: the browser draws its one pixel.
  const drawn = await page.evaluate(async () => {
    const bitmap = await createImageBitmap(await (await fetch('/userwall/custom-light.webp')).blob());
    return [bitmap.width, bitmap.height];
  });
  assert.deepEqual(drawn, [1, 1]);
  assert.equal((await context.request.get(`${base}/userwall/..%2Fapp.db`)).status(), 404);

  // A text file named like an image: refused beside its field, the wallpaper unchanged.
  await page.locator('#wall-dark').setInputFiles({ name: 'fake.png', mimeType: 'image/png', buffer: Buffer.from('this is not an image\n') });
  await postAndWait(page, page.getByRole('button', { name: 'Upload' }));
  assert.deepEqual(await messageBeside(page, '#wall-dark'), { text: 'That file is not a PNG, JPEG or WebP image.', pointed: true, invalid: true });
  assert.match(await page.locator('.wall').getAttribute('style'), /custom-light\.webp/);
  await page.locator('#wall-dark').setInputFiles({ name: 'notes.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') });
  await postAndWait(page, page.getByRole('button', { name: 'Upload' }));
  assert.deepEqual(await messageBeside(page, '#wall-dark'), { text: 'Wallpaper must be a JPG, PNG or WebP image', pointed: true, invalid: true });
  assert.equal(sqlValue("SELECT value FROM settings WHERE key = 'wallpaper'"), 'custom');
  noErrors(withoutRefusals(errors));
  await context.close();
});

test('the day and night look is remembered across pages', async () => {
  const { page, errors, context } = await openPage();
  await page.goto(`${base}/`);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme ?? 'light'), 'light');
  await page.locator('#theme-toggle').click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await page.goto(`${base}/settings`);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  const bg = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--surface').trim());
  assert.equal(bg, '#161b24');
  await page.locator('#theme-toggle').click();
  await page.goto(`${base}/reviews`);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme ?? 'light'), 'light');
  noErrors(errors);
  await context.close();
});

test('erasing the local data needs this page\'s token', async () => {
  const { page, errors, context } = await openPage();
  const forged = await context.request.post(`${base}/settings/local-cache/delete`, { form: { confirm: 'DELETE', token: 'x'.repeat(43) } });
  assert.equal(forged.status(), 403);
  assert.equal((await forged.json()).detail, 'Local cache deletion was not confirmed.');

  await page.goto(`${base}/settings#local-data`);
  // Written in lower case: the page says what to type, keeping what was typed.
  await page.locator('#confirm').fill('delete');
  await postAndWait(page, page.getByRole('button', { name: 'Delete local data' }));
  assert.deepEqual(await messageBeside(page, '#confirm'), { text: 'Type DELETE in capital letters to confirm.', pointed: true, invalid: true });
  assert.equal(await page.locator('#confirm').inputValue(), 'delete');
  assert.equal(sqlValue('SELECT count(*) FROM problems'), '8');
  await page.locator('#confirm').fill('DELETE');
  await Promise.all([page.waitForURL(/message=/), page.getByRole('button', { name: 'Delete local data' }).click()]);
  assert.match(await page.locator('.banner-ok').textContent(), /Local cache deleted/);
  noErrors(withoutRefusals(errors));
  await context.close();
});
