// NeetCode practice page: every problem row as {slug, title, difficulty, category, solved,
// position}. Sections are the app-pattern-table elements (category: the text of their
// button.accordion); a page without any is one section without a category. `solved` is
// the checkbox in the row's first cell, null when there is none; `position` counts the
// rows returned, in document order.
(() => {
  const DIFFICULTIES = ['Easy', 'Medium', 'Hard'];
  const MARK = '/problems/';
  const tables = Array.from(document.querySelectorAll('app-pattern-table'));
  const sections = tables.length
    ? tables.map((t) => {
        const button = t.querySelector('button.accordion');
        return { root: t, category: button ? button.textContent.trim() : null };
      })
    : [{ root: document, category: null }];
  const rows = [];
  for (const { root, category } of sections) {
    for (const tr of root.querySelectorAll('tr')) {
      const link = Array.from(tr.querySelectorAll('a')).find((a) => (a.getAttribute('href') || '').includes(MARK));
      if (!link) continue;
      const href = link.getAttribute('href');
      const slug = href.slice(href.indexOf(MARK) + MARK.length).split(/[/?#]/)[0];
      if (!slug) continue;
      let difficulty = null;
      for (const td of tr.querySelectorAll('td')) {
        const t = td.textContent.trim();
        if (DIFFICULTIES.includes(t)) {
          difficulty = t;
          break;
        }
      }
      const firstCell = tr.querySelector('td');
      const box = firstCell ? firstCell.querySelector('input[type="checkbox"]') : null;
      rows.push({
        slug,
        title: link.textContent.trim(),
        difficulty,
        category,
        solved: box ? !!box.checked : null,
        position: rows.length,
      });
    }
  }
  return rows;
})()
