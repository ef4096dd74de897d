// LeetCode login status, asked by the signed-in page itself (its cookies go along):
// the userStatus record {isSignedIn, username}, or null.
(async () => {
  const response = await fetch('/graphql', {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ query: 'query { userStatus { isSignedIn username } }' }),
  });
  const answer = await response.json();
  return (answer && answer.data && answer.data.userStatus) || null;
})()
