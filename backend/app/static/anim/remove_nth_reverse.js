(function (root) {
  const A = window.DrillwiseAnim;
  const values = [1, 2, 3, 4, 5];
  const n = 2;
  A.mount(root, {
    label: 'Remove Nth Node From End, by reversing twice',
    input: 'head = ' + A.fmt(values) + ', n = ' + n,
    code: `
def removeNthFromEnd(head, n):
    def reverse(node):
        prev = None
        while node:
            node.next, prev, node = prev, node, node.next
        return prev
    head = reverse(head)
    if n == 1:
        head = head.next
    else:
        prev = head
        for _ in range(n - 2):
            prev = prev.next
        prev.next = prev.next.next
    return reverse(head)`,
    run(show) {
      const nodes = A.makeList(values);
      let head = nodes[0];
      let removed = null;
      const name = (x) => (x ? 'node ' + x.val : 'null');
      const view = (o) => [
        A.list('list', nodes, { pointers: Object.assign({ head: { at: head, tone: 'info' } }, o.ptrs || {}), marks: (o.marks || []).concat(removed ? [[removed, 'dim']] : []), edgeMarks: o.edges }),
        A.vars('', o.vars || []),
      ];
      // Reverses the list from `start`, recording each turned link; returns the new head.
      const reverse = (start, phase) => {
        let prev = null;
        let curr = start;
        while (curr) {
          const nxt = curr.next;
          curr.next = prev;
          show(`${phase}: point ${name(curr)} back at ${name(prev)}, then move on to ${name(nxt)}.`,
            view({ ptrs: { prev: { at: prev, tone: 'ok' }, curr: curr }, marks: [[curr, 'active']], edges: [[curr, 'active']] }), phase === 'Reverse' ? [5, 7] : [5, 15]);
          prev = curr;
          curr = nxt;
        }
        return prev;
      };
      show(`The nth node from the end is the nth node from the front of the reversed list. Reverse, remove node number ${n}, reverse back.`, view({}), 7);
      head = reverse(head, 'Reverse');
      show(`Reversed: the list now reads ${A.listValues(head).join(' → ')}. Counting from this head, the node to remove is number ${n}.`,
        view({ marks: [[head, 'info']] }), 7);
      if (n === 1) {
        removed = head;
        head = head.next;
        removed.next = null;
        show(`n = 1 removes the head itself: head moves to ${name(head)}.`, view({ marks: [] }), [8, 9]);
      } else {
        let prev = head;
        for (let i = 1; i < n - 1; i++) prev = prev.next;
        const target = prev.next;
        show(`Walk to node number ${n - 1} (${name(prev)}); the node after it, ${name(target)}, is the one to remove.`,
          view({ ptrs: { prev: { at: prev, tone: 'ok' } }, marks: [[prev, 'ok'], [target, 'danger']] }), [11, 12, 13]);
        prev.next = target.next;
        removed = target;
        target.next = null;
        show(`Unlink it: ${name(prev)}.next = ${name(prev.next)}. ${name(target)} is no longer reachable.`,
          view({ ptrs: { prev: { at: prev, tone: 'ok' } }, marks: [[prev, 'ok']], edges: [[prev, 'active']] }), 14);
      }
      head = reverse(head, 'Reverse back');
      show(`Back in the original order without node ${removed.val}: ${A.listValues(head).join(' → ')}. Three passes, O(n) time, O(1) space.`,
        view({ marks: A.listValues(head).map((v) => [nodes[values.indexOf(v)], 'ok']) }), 15);
      return A.listValues(head);
    },
  });
})(document.currentScript.parentElement);
