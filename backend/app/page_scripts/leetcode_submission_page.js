// One page of the user's LeetCode submissions, newest first: a function of the offset
// that resolves to the submissionList record {hasNext, submissions: [{id, titleSlug,
// statusDisplay, timestamp, lang}]}, or null. Call it as (this text)(offset).
(async (offset) => {
  const query = 'query submissions($offset: Int!, $limit: Int!) { submissionList(offset: $offset, limit: $limit) '
    + '{ hasNext submissions { id titleSlug statusDisplay timestamp lang } } }';
  const response = await fetch('/graphql', {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ query, variables: { offset, limit: 20 } }),
  });
  const answer = await response.json();
  return (answer && answer.data && answer.data.submissionList) || null;
})
