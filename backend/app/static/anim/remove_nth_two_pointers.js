(function (root) {
  const A = window.DrillwiseAnim;
  const values = [1, 2, 3, 4, 5];
  const n = 2;
  A.mount(root, {
    label: 'Remove Nth Node From End, two pointers',
    input: 'head = ' + A.fmt(values) + ', n = ' + n,
    code: `
def removeNthFromEnd(head, n):
    dummy = ListNode(0, head)
    left, right = dummy, head
    while n > 0:
        right = right.next
        n -= 1
    while right:
        left = left.next
        right = right.next
    left.next = left.next.next
    return dummy.next`,
    run(show) {
      const nodes = A.makeList(['dummy'].concat(values));
      const dummy = nodes[0];
      let left = dummy;
      let right = dummy.next;
      let removed = null;
      const name = (x) => (x ? (x === dummy ? 'dummy' : 'node ' + x.val) : 'null');
      const view = (o) => [
        A.list('list', nodes, { pointers: { left: { at: left, tone: 'ok' }, right: { at: right, tone: 'warn' } }, marks: (o.marks || []).concat([[dummy, 'info']], removed ? [[removed, 'dim']] : []), edgeMarks: o.edges }),
        A.vars('', [['left', name(left), 'ok'], ['right', name(right), 'warn']]),
      ];
      show('A dummy node before the head means even the head can be removed the same way. left starts at dummy, right at the head.', view({}), [2, 3]);
      for (let i = 0; i < n; i++) {
        right = right.next;
        show(`Move right ahead alone (${i + 1} of ${n}): right → ${name(right)}.`, view({ marks: right ? [[right, 'warn']] : [] }), [5, 6]);
      }
      show(`right is now ${n} nodes past the node after left. Move both together until right runs off the end.`, view({}), 7);
      while (right) {
        left = left.next;
        right = right.next;
        show(`Move both: left → ${name(left)}, right → ${name(right)}.`, view({ marks: [[left, 'ok']].concat(right ? [[right, 'warn']] : []) }), [8, 9]);
      }
      const target = left.next;
      const nth = n + (n % 100 >= 11 && n % 100 <= 13 ? 'th' : ['th', 'st', 'nd', 'rd'][n % 10] || 'th');
      show(`right is null, so left.next (${name(target)}) is exactly the ${nth} node from the end.`, view({ marks: [[left, 'ok'], [target, 'danger']] }), [7, 10]);
      left.next = target.next;
      target.next = null;
      removed = target;
      show(`Skip it: left.next = ${name(left.next)}. One pass, O(n) time, O(1) space. Return dummy.next.`,
        view({ marks: [[left, 'ok']], edges: [[left, 'active']] }), [10, 11]);
      return A.listValues(dummy.next);
    },
  });
})(document.currentScript.parentElement);
