// The review loop as a keyboard user and a phone user meet it, in a real browser against
// the real server binary: from a page load to a recorded rating and back without a Tab,
// digits that must not rate, the notice and Undo after every change (the database as it
// was, a card the rating created included), the focus ring's contrast, and the pages at
// 390x844 (no sideways page scroll, titles readable, every navigation link reachable,
// the heat map on its newest months, subtitles readable over the wallpaper, wide
// animation rows marked as scrolling). Any console error fails the test.
//
// Set LOOP_SHOTS=/some/dir to also write the phone screenshots, day and night.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, watchErrors } from './lib/browser.mjs';
import { startServer, q } from './lib/server.mjs';

const SHOTS = process.env.LOOP_SHOTS || '';
const DAY = 86400 * 1000;
const iso = (ms) => new Date(ms).toISOString().replace('Z', '+00:00');

let app;
let browser;

// Twelve problems of NeetCode 150: eight solved with due cards (the first, with an
// animation, most overdue), a year of reviews, four new ones, one with long titles.
const PROBLEMS = [
  ['sliding-window-maximum', 'Sliding Window Maximum', 'Hard', 'Sliding Window'],
  ['two-integer-sum', 'Two Sum', 'Easy', 'Arrays & Hashing'],
  ['valid-sudoku', 'Valid Sudoku', 'Medium', 'Arrays & Hashing'],
  ['longest-substring-without-duplicates', 'Longest Substring Without Repeating Characters', 'Medium', 'Sliding Window'],
  ['car-fleet', 'Car Fleet', 'Medium', 'Stack'],
  ['daily-temperatures', 'Daily Temperatures', 'Medium', 'Stack'],
  ['minimum-window-with-characters', 'Minimum Window Substring', 'Hard', 'Sliding Window'],
  ['is-palindrome', 'Valid Palindrome', 'Easy', 'Two Pointers'],
  ['copy-linked-list-with-random-pointer', 'Copy List With Random Pointer', 'Medium', 'Linked List'],
  ['trapping-rain-water', 'Trapping Rain Water', 'Hard', 'Two Pointers'],
  ['reorder-linked-list', 'Reorder List', 'Medium', 'Linked List'],
  ['remove-node-from-end-of-linked-list', 'Remove Nth Node From End of List', 'Medium', 'Linked List'],
];
const SOLVED = 8;

function seed() {
  const now = Date.now();
  const rows = [];
  PROBLEMS.forEach(([slug, title, diff, cat], i) => {
    const id = i + 1;
    rows.push(`INSERT INTO problems (id, slug, title, difficulty, category, url, lists, list_positions)
      VALUES (${id}, ${q(slug)}, ${q(title)}, ${q(diff)}, ${q(cat)}, ${q(`https://neetcode.io/problems/${slug}`)},
              '["neetcode150"]', '{"neetcode150": ${id}}');`);
    if (id > SOLVED) return;
    const solved = iso(now - (40 - id) * DAY);
    rows.push(`INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at)
      VALUES (${id}, 1, ${q(solved)}, ${q(solved)});`);
    const due = now - (10 - id) * DAY;
    const card = { state: 2, step: null, stability: 12, difficulty: 5, due: iso(due), last_review: iso(now - 20 * DAY) };
    rows.push(`INSERT INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case)
      VALUES (${id}, ${q(JSON.stringify(card))}, ${q(iso(due))}, 1, 'exact_history');`);
    for (let k = 1; k <= 4; k++) {
      rows.push(`INSERT INTO reviews (problem_id, reviewed_at, rating, help_level, next_due_at)
        VALUES (${id}, ${q(iso(now - (k * 70 + id) * DAY))}, '${['good', 'hard', 'good', 'easy'][(id + k) % 4]}', 'none', NULL);`);
    }
  });
  rows.push(`INSERT INTO pending_events (kind, problem_id, detected_at, detail, resolved)
    VALUES ('newly_solved', 9, ${q(iso(now - 3600 * 1000))}, 'Solved on NeetCode', 0);`);
  rows.push(`INSERT OR REPLACE INTO settings (key, value) VALUES ('neetcode_connected', '1'),
    ('neetcode_username', 'Ada');`);
  app.sql(`BEGIN;\n${rows.join('\n')}\nCOMMIT;`);
}

before(async () => {
  app = await startServer({ firstPage: '/', prefix: 'drillwise-loop-' });
  seed();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

async function openPage({ width = 1280, height = 900, theme = 'light' } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme: theme, reducedMotion: 'reduce' });
  await context.addInitScript((t) => localStorage.setItem('drillwise-theme', t), theme);
  const page = await context.newPage();
  const errors = watchErrors(page);
  page.on('requestfailed', (r) => {
    if (r.failure()?.errorText !== 'net::ERR_ABORTED') errors.push(`request failed: ${r.url()}`);
  });
  page.on('response', (r) => { if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`); });
  page.on('dialog', (d) => d.accept());
  return { page, errors, context };
}

const noErrors = (errors) => assert.deepEqual(errors, [], `browser errors:\n${errors.join('\n')}\nserver:\n${app.log()}`);
const value = (sql) => app.sql(sql).trim();
// Every row of the tables a rating, edit or delete can touch, as text.
const studyRows = () => ['review_state', 'reviews', 'pending_events', 'progress']
  .map((t) => `[${t}]\n${app.sql(`SELECT * FROM ${t} ORDER BY rowid;`)}`).join('\n');
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return !el || el === document.body ? 'body' : `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${el.value ? `[${el.value}]` : ''}`;
});

test('the whole loop from the keyboard, without a Tab', async () => {
  const { page, errors, context } = await openPage();
  await page.goto(`${app.base}/`);
  assert.equal(await focused(page), 'body');

  // N opens the longest-overdue review; the page says where it stands in today's set.
  await Promise.all([page.waitForURL(`${app.base}/review/1`), page.keyboard.press('n')]);
  assert.match(await page.locator('#day-progress').textContent(), /^8 of 8 left today$/);
  assert.match(await page.locator('#due-overdue').textContent(), /^\d+ days overdue$/);

  // The animation's own keys step it; a digit pressed there does not rate.
  const anim = page.locator('.dwa').first();
  await anim.locator('[data-act="forward"]').click();
  await page.keyboard.press('End');
  await page.keyboard.press('3');
  await page.waitForTimeout(200);
  assert.equal(page.url(), `${app.base}/review/1`);
  assert.equal(value('SELECT count(*) FROM reviews WHERE problem_id = 1;'), '4', 'no rating from inside the animation');

  // Escape comes back to the ratings, W opens the note, digits typed there stay text,
  // Ctrl+Enter moves to Good and Enter rates it.
  await page.keyboard.press('Escape');
  assert.equal(await focused(page), 'form#rate-form');
  await page.keyboard.press('w');
  assert.equal(await focused(page), 'textarea#note');
  await page.keyboard.type('keep 3 indices');
  await page.keyboard.press('Escape');
  assert.equal(await focused(page), 'form#rate-form');
  await page.keyboard.press('w');
  await page.keyboard.press('Control+Enter');
  assert.equal(await focused(page), 'button[good]');
  await Promise.all([page.waitForURL(/\/\?undo=\d+$/), page.keyboard.press('Enter')]);
  assert.equal(value("SELECT rating || '|' || note FROM reviews WHERE problem_id = 1 ORDER BY id DESC LIMIT 1;"), 'good|keep 3 indices');

  // Today says what happened and the next review is one key away again.
  assert.match(await page.locator('#undo-notice').textContent(), /Sliding Window Maximum\s+Rated Good · next review (tomorrow|[A-Z][a-z]{2} \d{1,2})/);
  assert.equal(await focused(page), 'body');
  await Promise.all([page.waitForURL(`${app.base}/review/2`), page.keyboard.press('n')]);
  assert.match(await page.locator('#day-progress').textContent(), /^7 of 8 left today$/);
  // Tab in the note goes on to the ratings, not into the animation.
  await page.keyboard.press('w');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'button[again]');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(page), 'button[hard]');
  // B goes back to Today without rating; "?" shows the keys.
  await page.keyboard.press('Escape');
  await Promise.all([page.waitForURL(`${app.base}/`), page.keyboard.press('b')]);
  await page.keyboard.press('?');
  assert.ok(await page.locator('#keys-help').isVisible());
  await page.keyboard.press('Escape');
  assert.ok(!(await page.locator('#keys-help').isVisible()));
  noErrors(errors);
  await context.close();
});

test('undo after a rating, an edit and a delete puts the database back exactly', async () => {
  const { page, errors, context } = await openPage();
  // A new problem rated from the New list: the rating creates its card.
  await page.goto(`${app.base}/`);
  const before = studyRows();
  const newItem = page.locator('.item', { hasText: 'Copy List With Random Pointer' });
  await Promise.all([page.waitForURL(/\/review\/9$/), newItem.getByRole('link', { name: 'Rate' }).click()]);
  assert.equal(await page.locator('.activity').count(), 0, 'the page answers this problem\'s prompt itself');
  await Promise.all([page.waitForURL(/\/\?undo=\d+$/), page.keyboard.press('4')]);
  assert.equal(value('SELECT count(*) FROM review_state WHERE problem_id = 9;'), '1');
  assert.equal(value('SELECT resolved FROM pending_events WHERE problem_id = 9;'), '1');
  // Still unsolved on the practice site, so still listed, but marked as rated and not counted.
  const rated = page.locator('.item', { hasText: 'Copy List With Random Pointer' });
  assert.match(await rated.locator('.item-rated').textContent(), /Rated Easy today/);
  assert.equal(await page.locator('#new-title .count').textContent(), '1');

  await Promise.all([page.waitForURL(/\/review\/9\?message=/), page.keyboard.press('Control+z')]);
  assert.match(await page.locator('.banner-ok').textContent(), /Rating undone: Copy List With Random Pointer is as it was before\./);
  assert.equal(studyRows(), before, 'the card the rating created is gone, the prompt open again');

  // Edit and delete from the history, each undone with its button.
  await page.goto(`${app.base}/review/3#history`);
  for (const action of ['Save changes', 'Delete']) {
    const entry = page.locator('.history-item').first();
    await entry.locator('summary').click();
    await entry.locator('select[name="rating"]').selectOption('again');
    await Promise.all([page.waitForURL(/\?undo=\d+#history$/), entry.getByRole('button', { name: action }).click()]);
    assert.notEqual(studyRows(), before);
    assert.match(await page.locator('#undo-notice').textContent(), action === 'Delete' ? /Review deleted · next review/ : /Review changed to Again · next review/);
    await Promise.all([page.waitForURL(/message=/), page.locator('#undo-notice').getByRole('button', { name: /Undo/ }).click()]);
    assert.equal(studyRows(), before, `${action} undone`);
  }
  noErrors(errors);
  await context.close();
});

// WCAG contrast of two sRGB colours.
function contrast(a, b) {
  const lum = ([r, g, bl]) => {
    const f = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(bl);
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('the keyboard focus ring stands out at least 3:1 in both looks', async () => {
  for (const theme of ['light', 'dark']) {
    const { page, errors, context } = await openPage({ theme });
    // The first Tab meets the skip link, shown on the page; Enter skips the navigation.
    await page.goto(`${app.base}/`);
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'a');
    assert.ok(await page.locator('.skip-link').evaluate((el) => el === document.activeElement && el.getBoundingClientRect().top >= 0));
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'div#main');
    for (const [url, selector] of [['/', '.nav-links a.active'], ['/', '#next-review'], ['/review/4', 'button.rate-good'],
      ['/review/4', '#note'], ['/settings', '#max_new_per_day']]) {
      await page.goto(app.base + url);
      await page.locator(selector).first().focus();
      // The ring against the colour just outside it: a pixel beside the element with the
      // ring hidden, composited as the screen shows it.
      const ring = await page.locator(selector).first().evaluate((el) => {
        const s = getComputedStyle(el);
        return { color: s.outlineColor, style: s.outlineStyle, width: parseFloat(s.outlineWidth), offset: parseFloat(s.outlineOffset) };
      });
      assert.notEqual(ring.style, 'none', `${theme} ${selector}: a visible ring`);
      assert.ok(ring.width >= 2, `${theme} ${selector}: ring width ${ring.width}`);
      const box = await page.locator(selector).first().boundingBox();
      const pick = Math.round(ring.offset + ring.width + 1);
      await page.locator(selector).first().evaluate((el) => { el.style.outlineColor = 'transparent'; });
      const shot = await page.screenshot({ clip: { x: box.x - pick - 1, y: box.y + box.height / 2, width: 1, height: 1 } });
      const behind = await pixel(page, shot);
      const [r, g, b] = ring.color.match(/\d+(\.\d+)?/g).map(Number);
      const ratio = contrast([r, g, b], behind);
      assert.ok(ratio >= 3, `${theme} ${url} ${selector}: ring ${ring.color} on rgb(${behind}) is ${ratio.toFixed(2)}:1`);
    }
    noErrors(errors);
    await context.close();
  }
});

// The colour of a 1x1 PNG screenshot, decoded by the page's own canvas.
async function pixel(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return Array.from(g.getImageData(0, 0, 1, 1).data.slice(0, 3));
  }, png.toString('base64'));
}

// The worst contrast of an element's text against the pixels behind it: the text is made
// transparent, the box captured, and every pixel compared with the text colour.
async function worstTextContrast(page, locator) {
  const color = await locator.evaluate((el) => getComputedStyle(el).color);
  await locator.evaluate((el) => { el.style.color = 'transparent'; el.style.textShadow = 'none'; });
  const box = await locator.boundingBox();
  const shot = await page.screenshot({ clip: box });
  await locator.evaluate((el) => { el.style.color = ''; el.style.textShadow = ''; });
  const pixels = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const out = [];
    for (let i = 0; i < d.length; i += 4 * 7) out.push([d[i], d[i + 1], d[i + 2]]);
    return out;
  }, shot.toString('base64'));
  const text = color.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
  return Math.min(...pixels.map((p) => contrast(text, p)));
}

test('at phone width every page fits, reads and navigates', async () => {
  if (SHOTS) fs.mkdirSync(SHOTS, { recursive: true });
  for (const theme of ['light', 'dark']) {
    const { page, errors, context } = await openPage({ width: 390, height: 844, theme });
    for (const url of ['/', '/review/1', '/reviews', '/problems', '/calendar', '/progress', '/settings', '/animations']) {
      await page.goto(app.base + url);
      const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
      assert.ok(widths[0] <= widths[1], `${theme} ${url}: the page scrolls sideways (${widths})`);

      // Titles are not cut: each shows all of its text, on more lines if need be.
      const cut = await page.locator('.item-title, .prow-title, .page-head h1').evaluateAll((els) => els
        .filter((el) => el.offsetParent && el.scrollWidth > el.clientWidth + 1).map((el) => el.textContent.trim()));
      assert.deepEqual(cut, [], `${theme} ${url}: titles cut`);

      // The navigation hints that it scrolls, and its last link can be reached.
      const nav = page.locator('#nav-links');
      assert.match(await nav.getAttribute('class'), /more-(right|left)/, `${theme} ${url}: a scroll hint`);
      await nav.evaluate((el) => { el.scrollLeft = el.scrollWidth; });
      const last = await page.locator('#nav-links a').last().boundingBox();
      assert.ok(last.x >= 0 && last.x + last.width <= 390, `${theme} ${url}: last link at ${last.x}+${last.width}`);

      // Subtitles over the wallpaper read at 4.5:1 or better.
      const lede = page.locator('.page-head .lede, .page-head .eyebrow');
      for (let i = 0; i < await lede.count(); i++) {
        const ratio = await worstTextContrast(page, lede.nth(i));
        assert.ok(ratio >= 4.5, `${theme} ${url}: subtitle contrast ${ratio.toFixed(2)}:1`);
      }
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, `${url === '/' ? 'today' : url.slice(1).replace(/\W+/g, '_')}-390-${theme}.png`) });
    }
    // The heat map opens on its newest months.
    await page.goto(`${app.base}/progress`);
    const heat = await page.locator('.heat-wrap').evaluate((el) => [el.scrollLeft, el.scrollWidth - el.clientWidth]);
    assert.ok(heat[1] > 0 && heat[0] >= heat[1] - 1, `${theme}: heat map scrolled to ${heat}`);
    // A wide animation row fades on the side that hides more.
    await page.goto(`${app.base}/review/10`);
    const stage = page.locator('.dwa-stage').first();
    assert.ok(await stage.evaluate((el) => el.scrollWidth > el.clientWidth), 'the rain water bars are wider than a phone');
    assert.match(await stage.getAttribute('class'), /more-right/);
    await stage.evaluate((el) => { el.scrollLeft = el.scrollWidth; el.dispatchEvent(new Event('scroll')); });
    assert.match(await stage.getAttribute('class'), /more-left/);
    assert.doesNotMatch(await stage.getAttribute('class'), /more-right/);
    noErrors(errors);
    await context.close();
  }
});
