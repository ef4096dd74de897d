// The browse pages in a real browser against the real server binary, with a small study
// set seeded through the sqlite3 tool: the review schedule and its sorting, the problem
// list and its filters, the animation catalogue, the calendar grids and their day
// details, the progress page's heat map, and the old /analytics address. Any console
// error fails the test.
//
// Set BROWSE_SHOTS=/some/dir to also write screenshots of every page at 700x500 and
// 1440x900 in the day and night looks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, watchErrors } from './lib/browser.mjs';
import { startServer, q } from './lib/server.mjs';

const SHOTS = process.env.BROWSE_SHOTS || '';
const DAY = 86400 * 1000;
const HOUR = 3600 * 1000;

let app;
let browser;

const iso = (ms) => new Date(ms).toISOString().replace('Z', '+00:00');
const localDate = (ms) => {
  const d = new Date(ms);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
};
// A card in the Review state, last reviewed at `last` with stability `s` days, due at `due`.
const reviewed = (last, s, due) => JSON.stringify({
  state: 2, step: null, stability: s + 0.25, difficulty: 5.5, due: iso(due), last_review: iso(last),
});
const fresh = (due) => JSON.stringify({ state: 1, step: 0, stability: null, difficulty: null, due: iso(due), last_review: null });

// [slug, title, difficulty, category, position, solved days ago, card]; card is
// [days since the last review (null: a fresh card), stability, due in days].
const PROBLEMS = [
  ['two-integer-sum', 'Two Sum', 'Easy', 'Arrays & Hashing', 1, 40, [6, 20, 10]],
  ['is-anagram', 'Valid Anagram', 'Easy', 'Arrays & Hashing', 2, 35, [20, 8, -12]],
  ['valid-sudoku', 'Valid Sudoku', 'Medium', 'Arrays & Hashing', 3, 25, [3, 3, 0]],
  ['anagram-groups', 'Group Anagrams', 'Medium', 'Arrays & Hashing', 4, null, null],
  ['is-palindrome', 'Valid Palindrome', 'Easy', 'Two Pointers', 5, 15, [4, 5, 1]],
  ['three-integer-sum', '3Sum <fast>', 'Medium', 'Two Pointers', 6, 12, [2, 1.2, 3]],
  ['trapping-rain-water', 'Trapping Rain Water', 'Hard', 'Two Pointers', 7, null, null],
  ['validate-parentheses', 'Valid Parentheses', 'Easy', 'Stack', 8, 50, [50, 4, -40]],
  ['daily-temperatures', 'Daily Temperatures', 'Medium', 'Stack', 9, 8, [8, 10, 5]],
  ['car-fleet', 'Car Fleet', 'Medium', 'Stack', 10, null, null],
  ['reverse-a-linked-list', 'Reverse Linked List', 'Easy', 'Linked List', 11, 5, [1, 6, 2]],
  ['reorder-linked-list', 'Reorder List', 'Medium', 'Linked List', null, null, null],
  ['invert-a-binary-tree', 'Invert Binary Tree', 'Easy', 'Trees', 13, 2, [null, 0, 1]],
];
const REASONS = ['Did not recognize the pattern', 'Implementation bug', 'Edge-case mistake'];

function seed() {
  const now = Date.now();
  const rows = [];
  PROBLEMS.forEach(([slug, title, diff, cat, pos, solvedAgo, card], i) => {
    const id = i + 1;
    const positions = pos === null ? '{}' : `{"neetcode150": ${pos}}`;
    rows.push(`INSERT INTO problems (id, slug, title, difficulty, category, url, lists, list_positions, created_at)
      VALUES (${id}, ${q(slug)}, ${q(title)}, ${q(diff)}, ${q(cat)}, ${q(`https://neetcode.io/problems/${slug}`)},
              '["neetcode150"]', ${q(positions)}, ${q(iso(now))});`);
    if (solvedAgo !== null) {
      const at = iso(now - solvedAgo * DAY);
      rows.push(`INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, first_seen_solved_at)
        VALUES (${id}, 1, ${q(at)}, ${q(at)}, ${q(at)});`);
    }
    if (card) {
      const [ago, s, dueIn] = card;
      const due = now + dueIn * DAY;
      const json = ago === null ? fresh(due) : reviewed(now - ago * DAY, s, due);
      rows.push(`INSERT INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case, created_at)
        VALUES (${id}, ${q(json)}, ${q(iso(due))}, 1, 'exact_history', ${q(iso(now))});`);
    }
  });
  // Solved, but only on another list: never on the problems page.
  rows.push(`INSERT INTO problems (id, slug, title, difficulty, category, lists, list_positions)
    VALUES (20, 'meeting-rooms', 'Meeting Rooms', 'Easy', 'Intervals', '["blind75"]', '{"blind75": 1}');`);
  rows.push(`INSERT INTO progress (problem_id, solved_status, first_success_at) VALUES (20, 1, ${q(iso(now - 3 * DAY))});`);
  // A year of reviews for the heat map; problem 8 stays unreviewed so it waits for relearning.
  const reviewedIds = [1, 2, 3, 5, 6, 11];
  const ratings = ['good', 'good', 'hard', 'again', 'easy', 'good'];
  for (let k = 0; k < 60; k++) {
    const id = reviewedIds[k % reviewedIds.length];
    const ago = 1 + ((k * 37) % 300);
    const rating = ratings[(k * 5) % ratings.length];
    const reason = rating === 'again' ? q(REASONS[Math.floor(k / 6) % REASONS.length]) : 'NULL';
    rows.push(`INSERT INTO reviews (problem_id, reviewed_at, rating, failure_reason, help_level)
      VALUES (${id}, ${q(iso(now - ago * DAY - (k % 5) * HOUR))}, '${rating}', ${reason}, 'none');`);
  }
  // Today's activity, so the current streak has started.
  rows.push(`INSERT INTO reviews (problem_id, reviewed_at, rating, help_level) VALUES (3, ${q(iso(now - 60000))}, 'hard', 'none');`);
  const deadline = localDate(now + 45 * DAY);
  rows.push(`INSERT OR REPLACE INTO settings (key, value) VALUES ('deadline', ${q(deadline)}), ('neetcode_connected', '1');`);
  app.sql(`BEGIN;\n${rows.join('\n')}\nCOMMIT;`);
}

before(async () => {
  app = await startServer({ prefix: 'drillwise-browse-' });
  seed();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

async function openPage({ width = 1280, height = 900, colorScheme = 'light' } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme, reducedMotion: 'reduce' });
  const page = await context.newPage();
  const errors = watchErrors(page);
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`); });
  return { page, errors, context };
}

const noErrors = (errors) => assert.deepEqual(errors, [], `browser errors:\n${errors.join('\n')}\nserver:\n${app.log()}`);
const texts = async (locator) => (await locator.allTextContents()).map((t) => t.trim());
const recallOrder = (values) => values.map((v) => (v === '—' ? null : Number(v.replace('%', ''))));

function assertSorted(values, dir) {
  const known = values.filter((v) => v !== null);
  const unknownAt = values.indexOf(null);
  if (unknownAt >= 0) assert.ok(values.slice(unknownAt).every((v) => v === null), `unknowns last: ${values}`);
  for (let k = 1; k < known.length; k++) {
    if (dir === 'asc') assert.ok(known[k - 1] <= known[k], `ascending: ${values}`);
    else assert.ok(known[k - 1] >= known[k], `descending: ${values}`);
  }
}

test('the review schedule lists due and upcoming cards and sorts them', async () => {
  const { page, errors, context } = await openPage();
  await page.goto(`${app.base}/reviews`);
  assert.equal(await page.locator('h1').textContent(), 'Reviews');
  const due = await texts(page.locator('#due .item-title'));
  assert.deepEqual(due, ['Valid Anagram', 'Valid Sudoku']);
  const upcoming = await texts(page.locator('#upcoming .item-title'));
  assert.deepEqual(upcoming, ['Valid Palindrome', 'Invert Binary Tree', 'Reverse Linked List', '3Sum <fast>',
    'Daily Temperatures', 'Two Sum']);
  assert.match(await page.locator('.relearn-note').textContent(), /^1 solved problem went 30\+ days without a review/);
  assert.match(await page.locator('#due .item', { hasText: 'Valid Anagram' }).textContent(), /12 days overdue/);

  // Recall: lowest first, cards without a review last; a second click flips it.
  await page.locator('.seg-item', { hasText: 'Recall' }).click();
  await page.waitForURL(/sort=confidence&dir=asc$/);
  const asc = recallOrder(await texts(page.locator('#upcoming .recall-num')));
  assertSorted(asc, 'asc');
  assert.equal(asc.at(-1), null, 'the fresh card has no recall');
  assert.equal(await page.locator('.seg-item.active').getAttribute('data-sort'), 'confidence');
  await page.locator('.seg-item.active').click();
  await page.waitForURL(/sort=confidence&dir=desc$/);
  const desc = recallOrder(await texts(page.locator('#upcoming .recall-num')));
  assertSorted(desc, 'desc');
  assert.equal(desc.at(-1), null);

  // Category, then a bad parameter falls back to due order.
  await page.locator('.seg-item', { hasText: 'Category' }).click();
  await page.waitForURL(/sort=category&dir=asc$/);
  assert.deepEqual(await texts(page.locator('#upcoming .item-title')),
    ['Two Sum', 'Reverse Linked List', 'Daily Temperatures', 'Invert Binary Tree', '3Sum <fast>', 'Valid Palindrome']);
  await page.goto(`${app.base}/reviews?sort=bogus&dir=up`);
  assert.deepEqual(await texts(page.locator('#upcoming .item-title')), upcoming);
  assert.equal(await page.locator('.seg-item.active').getAttribute('data-sort'), 'due');

  await page.locator('#due .item-title', { hasText: 'Valid Sudoku' }).click();
  await page.waitForURL(/\/review\/3$/);
  noErrors(errors);
  await context.close();
});

test('the problem list follows the target list and filters', async () => {
  const { page, errors, context } = await openPage();
  await page.goto(`${app.base}/problems`);
  const titles = await texts(page.locator('.prow-title'));
  assert.equal(titles.length, 13);
  assert.equal(titles[0], 'Two Sum');
  assert.equal(titles.at(-1), 'Reorder List', 'a problem without a position comes last');
  assert.ok(!titles.includes('Meeting Rooms'), 'only the target list');
  assert.match(await page.locator('.lede').textContent(), /^9 of 13 problems solved/);
  // Reorder List has no position, so its category comes back after Trees as a second run.
  assert.deepEqual(await texts(page.locator('.group .group-name')),
    ['Arrays & Hashing', 'Two Pointers', 'Stack', 'Linked List', 'Trees', 'Linked List']);
  assert.equal(await page.locator('.prow', { hasText: 'Valid Sudoku' }).locator('.anim-badge').count(), 1);

  await page.locator('.seg-item', { hasText: 'Unsolved' }).click();
  await page.waitForURL(/flt=unsolved$/);
  assert.deepEqual(await texts(page.locator('.prow-title')),
    ['Group Anagrams', 'Trapping Rain Water', 'Car Fleet', 'Reorder List']);
  await page.locator('.group-name', { hasText: 'Stack' }).click();
  await page.waitForURL(/flt=unsolved&category=Stack$/);
  assert.deepEqual(await texts(page.locator('.prow-title')), ['Car Fleet']);
  await page.locator('.seg-item', { hasText: 'All' }).click();
  await page.waitForURL(/flt=all&category=Stack$/);
  assert.deepEqual(await texts(page.locator('.prow-title')), ['Valid Parentheses', 'Daily Temperatures', 'Car Fleet']);
  await page.getByRole('link', { name: 'Show every category' }).click();
  await page.waitForURL(/\/problems\?flt=all$/);
  assert.equal(await page.locator('.prow').count(), 13);
  noErrors(errors);
  await context.close();
});

test('the animation catalogue shows the catalogued problems in list order', async () => {
  const { page, errors, context } = await openPage();
  await page.goto(`${app.base}/animations`);
  const cards = await texts(page.locator('.anim-card-title'));
  assert.equal(cards[0], 'Two Sum');
  assert.ok(cards.includes('Reorder List'));
  assert.ok(!cards.includes('Meeting Rooms'));
  const sudoku = page.locator('.anim-card', { hasText: 'Valid Sudoku' });
  assert.equal(await sudoku.locator('.anim-entries li').count(), 2);
  await sudoku.click();
  await page.waitForURL(/\/review\/3$/);
  noErrors(errors);
  await context.close();
});

test('the calendar draws month grids and lists a day when clicked', async () => {
  const { page, errors, context } = await openPage();
  const html = await (await fetch(`${app.base}/calendar`)).text();
  assert.ok(html.includes('3Sum \\u003cfast>'), 'a "<" in the payload is escaped for the script');
  await page.goto(`${app.base}/calendar`);
  const payload = JSON.parse(await page.locator('#cal-data').textContent());
  assert.equal(payload.length, 46, 'today through the deadline 45 days ahead');
  assert.equal(await page.locator('.cal-day').count(), payload.length);
  assert.ok(await page.locator('.cal-month').count() >= 2);
  for (const grid of await page.locator('.cal-grid').all()) {
    const cells = await grid.locator(':scope > :not(.cal-wd)').count();
    assert.equal(cells % 7, 0, 'whole weeks');
  }
  const box = await page.locator('.cal-day.today').boundingBox();
  assert.ok(box.width > 20 && box.height > 20, 'the grid is drawn');
  assert.match(await page.locator('.lede').textContent(), /through your deadline on /);

  // Today is shown first; the overdue cards are on it.
  assert.equal(await page.locator('#cal-detail h2').textContent(), payload[0].label);
  const todays = await texts(page.locator('#cal-detail .cal-entry-title'));
  assert.deepEqual(todays.slice(0, 2), ['Valid Anagram', 'Valid Sudoku']);

  const idx = payload.findIndex((d) => d.items.some((it) => it.title === '3Sum <fast>'));
  assert.ok(idx > 0);
  await page.locator(`.cal-day[data-i="${idx}"]`).click();
  assert.equal(await page.locator('#cal-detail h2').textContent(), payload[idx].label);
  assert.ok((await texts(page.locator('#cal-detail .cal-entry-title'))).includes('3Sum <fast>'));
  assert.equal(await page.locator(`.cal-day[data-i="${idx}"]`).getAttribute('aria-pressed'), 'true');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.locator('#cal-detail h2').textContent(), payload[idx + 1].label);
  assert.ok(payload.some((d) => d.newItems.length > 0), 'the pace plans new problems');
  assert.ok(await page.locator('.cal-day.buffer').count() > 0);
  assert.equal(await page.locator('.cal-day.deadline').count(), 1);
  noErrors(errors);
  await context.close();
});

test('the progress page draws the heat map and the pattern figures', async () => {
  const { page, errors, context } = await openPage();
  await page.goto(`${app.base}/analytics`);
  assert.match(page.url(), /\/progress$/);
  const cells = page.locator('svg.heatmap rect.heat-cell');
  const n = await cells.count();
  assert.ok(n > 52 * 7 && n <= 53 * 7, `one square per day (${n})`);
  assert.ok(await page.locator('svg.heatmap rect.heat-cell:not(.lv0)').count() > 20, 'active days are coloured');
  const box = await page.locator('svg.heatmap').boundingBox();
  assert.ok(box.width > 600, 'the heat map spans the panel');
  assert.ok(await page.locator('svg.heatmap .heat-month').count() >= 10);
  // The answers of all reviews come first, then the patterns.
  const patternNames = await texts(page.locator('section:has(#patterns-title) .bar-name'));
  assert.deepEqual(patternNames.slice(0, 2), ['All reviews', 'Arrays & Hashing']);
  assert.ok(await page.locator('section:has(#weak-title) .bar-row').count() > 0);
  assert.deepEqual((await texts(page.locator('section:has(#reasons-title) .bar-name'))).sort(), [...REASONS].sort());
  assert.notEqual((await page.locator('.stat-value').first().textContent()).trim()[0], '0', 'today counts for the streak');
  noErrors(errors);
  await context.close();
});

if (SHOTS) {
  test('screenshots', async () => {
    fs.mkdirSync(SHOTS, { recursive: true });
    const pages = ['reviews', 'problems', 'animations', 'calendar', 'progress'];
    for (const colorScheme of ['light', 'dark']) {
      for (const [width, height] of [[700, 500], [1440, 900]]) {
        const { page, errors, context } = await openPage({ width, height, colorScheme });
        for (const name of pages) {
          await page.goto(`${app.base}/${name}`);
          await page.screenshot({ path: path.join(SHOTS, `${name}-${width}-${colorScheme}.png`) });
          await page.screenshot({ path: path.join(SHOTS, `${name}-${width}-${colorScheme}-full.png`), fullPage: true });
        }
        noErrors(errors);
        await context.close();
      }
    }
  });
}
