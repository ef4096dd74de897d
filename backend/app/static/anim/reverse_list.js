(function (root) {
  const A = window.DrillwiseAnim;
  const values = [1, 2, 3, 4, 5];
  A.mount(root, {
    label: 'Reverse a linked list in place',
    input: 'head = ' + A.fmt(values),
    code: `
def reverseList(head):
    prev, curr = None, head
    while curr:
        nxt = curr.next
        curr.next = prev
        prev = curr
        curr = nxt
    return prev`,
    run(show) {
      const nodes = A.makeList(values);
      const name = (n) => (n ? 'node ' + n.val : 'null');
      let prev = null;
      let curr = nodes[0];
      const view = (o) => [
        A.list('list', nodes, { pointers: { prev: prev, curr: curr, nxt: o.nxt || null }, marks: o.marks, edgeMarks: o.edges }),
        A.vars('', [['prev', name(prev), 'ok'], ['curr', name(curr), 'active']].concat(o.nxt !== undefined ? [['nxt', name(o.nxt)]] : [])),
      ];
      show('Walk the list once with `prev` (the reversed part, empty so far) and `curr` (the rest). Each node gets its `next` turned around.', view({}), 2);
      while (curr) {
        const nxt = curr.next;
        curr.next = prev;
        show(`Save \`nxt = ${name(nxt)}\` so the rest is not lost, then point ${name(curr)} back at ${name(prev)}.`,
          view({ nxt: nxt, marks: [[curr, 'active']], edges: [[curr, 'active']] }), [4, 5]);
        prev = curr;
        curr = nxt;
        show(`Advance: \`prev = ${name(prev)}\`, \`curr = ${name(curr)}\`. Everything up to ${name(prev)} is now reversed.`,
          view({ marks: nodes.filter((n) => values.indexOf(n.val) <= values.indexOf(prev.val)).map((n) => [n, 'ok']) }), [6, 7]);
      }
      const head = prev;
      show(`\`curr\` is null, so every link is turned. \`prev\` (${name(head)}) is the new head. O(n) time, O(1) extra space.`,
        view({ marks: nodes.map((n) => [n, 'ok']) }), 8);
      return A.listValues(head);
    },
  });
})(document.currentScript.parentElement);
