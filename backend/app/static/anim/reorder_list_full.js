(function (root) {
  const A = window.DrillwiseAnim;
  const values = [1, 2, 3, 4, 5, 6];
  A.mount(root, {
    label: 'Reorder List, the whole algorithm',
    input: 'head = ' + A.fmt(values),
    code: `
def reorderList(head):
    slow, fast = head, head.next
    while fast and fast.next:
        slow = slow.next
        fast = fast.next.next
    second = slow.next
    prev = slow.next = None
    while second:
        tmp = second.next
        second.next = prev
        prev = second
        second = tmp
    first, second = head, prev
    while second:
        tmp1, tmp2 = first.next, second.next
        first.next = second
        second.next = tmp1
        first, second = tmp1, tmp2`,
    run(show) {
      const nodes = A.makeList(values);
      const head = nodes[0];
      let rows = null; // null: one row in the original order
      const name = (x) => (x ? 'node ' + x.val : 'null');
      const view = (ptrs, o) => [
        A.list('list', nodes, { rows: rows, rowShift: 0.5, pointers: ptrs, marks: o.marks, edgeMarks: o.edges }),
        A.vars('', [['phase', o.phase]]),
      ];
      show('Goal: L0 → Ln → L1 → Ln−1 → … in place. Three steps: find the middle, reverse the second half, merge the two halves.', view({}, { phase: 'start' }), 1);

      let slow = head;
      let fast = head.next;
      show('Step 1: slow at the head, fast one ahead.', view({ slow: { at: slow, tone: 'ok' }, fast: { at: fast, tone: 'warn' } }, { phase: '1 · middle' }), 2);
      while (fast && fast.next) {
        slow = slow.next;
        fast = fast.next.next;
        show(`slow → ${name(slow)}, fast → ${name(fast)}.`,
          view({ slow: { at: slow, tone: 'ok' }, fast: { at: fast, tone: 'warn' } }, { phase: '1 · middle', marks: [[slow, 'ok']] }), [4, 5]);
      }
      let second = slow.next;
      slow.next = null;
      const firstRow = nodes.slice(0, nodes.indexOf(second));
      rows = [firstRow, nodes.slice(nodes.indexOf(second))];
      show(`fast can go no further: cut after ${name(slow)}. The second half starts at ${name(second)}.`,
        view({ slow: { at: slow, tone: 'ok' }, second: { at: second, tone: 'info' } }, { phase: '1 · middle', marks: [[slow, 'ok'], [second, 'info']] }), [6, 7]);

      let prev = null;
      let curr = second;
      while (curr) {
        const nxt = curr.next;
        curr.next = prev;
        show(`Step 2: point ${name(curr)} back at ${name(prev)}.`,
          view({ prev: { at: prev, tone: 'ok' }, curr: curr }, { phase: '2 · reverse', marks: [[curr, 'active']], edges: [[curr, 'active']] }), [9, 10, 11, 12]);
        prev = curr;
        curr = nxt;
      }
      second = prev;
      const secondRow = [];
      for (let x = second; x; x = x.next) secondRow.push(x);
      rows = [firstRow, secondRow];
      let first = head;
      show(`The second half reads ${A.listValues(second).join(' → ')}. Step 3: weave it into the first half.`,
        view({ first: { at: first, tone: 'ok' }, second: { at: second, tone: 'info' } }, { phase: '3 · merge' }), 13);
      while (second) {
        const tmp1 = first.next;
        const tmp2 = second.next;
        first.next = second;
        second.next = tmp1;
        show(`Link ${name(first)} → ${name(second)} → ${name(tmp1)}, then move both halves on.`,
          view({ first: { at: first, tone: 'ok' }, second: { at: second, tone: 'info' } }, { phase: '3 · merge', marks: [[first, 'ok'], [second, 'info']], edges: [[first, 'active'], [second, 'active']] }), [15, 16, 17, 18]);
        first = tmp1;
        second = tmp2;
      }
      const order = [];
      for (let x = head; x; x = x.next) order.push(x);
      rows = [order];
      show(`Laid out in link order: ${order.map((x) => x.val).join(' → ')}. O(n) time, O(1) extra space.`,
        view({ head: head }, { phase: 'done', marks: order.map((x) => [x, 'ok']) }), 14);
      return order.map((x) => x.val);
    },
  });
})(document.currentScript.parentElement);
