// NeetCode problem page, Submissions tab: every row holding a p.submission-status-text
// and a p.submission-date-text as {status, date, language} (language: the row's second
// cell, null when it has fewer than two).
(() => {
  const rows = [];
  for (const tr of document.querySelectorAll('tr')) {
    const status = tr.querySelector('p.submission-status-text');
    const date = tr.querySelector('p.submission-date-text');
    if (!status || !date) continue;
    const cells = tr.querySelectorAll('td');
    rows.push({
      status: status.textContent.trim(),
      date: date.textContent.trim(),
      language: cells.length >= 2 ? cells[1].textContent.trim() : null,
    });
  }
  return rows;
})()
