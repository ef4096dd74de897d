// LeetCode's list of all problems with the user's status: [{slug, title, status, level,
// paid_only}], or null when the site does not answer with success.
(async () => {
  const response = await fetch('/api/problems/all/', { credentials: 'same-origin' });
  if (!response.ok) return null;
  const answer = await response.json();
  const pairs = (answer && Array.isArray(answer.stat_status_pairs)) ? answer.stat_status_pairs : [];
  return pairs.map((p) => {
    const stat = (p && p.stat) || {};
    return {
      slug: stat.question__title_slug === undefined ? null : stat.question__title_slug,
      title: stat.question__title === undefined ? null : stat.question__title,
      status: p && p.status !== undefined ? p.status : null,
      level: p && p.difficulty ? (p.difficulty.level === undefined ? null : p.difficulty.level) : null,
      paid_only: !!(p && p.paid_only),
    };
  });
})()
