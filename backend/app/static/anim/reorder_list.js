(function (root) {
  const A = window.DrillwiseAnim;
  const values = [1, 2, 3, 4, 5];
  A.mount(root, {
    label: 'Reorder List, part 2: reverse the second half and merge',
    input: 'head = ' + A.fmt(values) + ', already cut after the middle into [1, 2, 3] and [4, 5]',
    code: `
def reverseAndMerge(first, second):
    prev = None
    while second:
        tmp = second.next
        second.next = prev
        prev, second = second, tmp
    second = prev
    while second:
        tmp1, tmp2 = first.next, second.next
        first.next = second
        second.next = tmp1
        first, second = tmp1, tmp2`,
    run(show) {
      const nodes = A.makeList(values);
      const mid = Math.floor((values.length - 1) / 2);
      nodes[mid].next = null;
      const firstHalf = nodes.slice(0, mid + 1);
      let secondRow = nodes.slice(mid + 1);
      const name = (x) => (x ? 'node ' + x.val : 'null');
      const view = (ptrs, o) => [A.list('two halves', nodes, { rows: [firstHalf, secondRow], rowShift: 0.5, pointers: ptrs, marks: o.marks, edgeMarks: o.edges })];
      show('The answer takes nodes alternately from the front and from the back. Reversing the second half lets both be read front to back.', view({}, {}), 2);
      let prev = null;
      let curr = secondRow[0];
      while (curr) {
        const nxt = curr.next;
        curr.next = prev;
        show(`Reverse the second half: point ${name(curr)} back at ${name(prev)}.`,
          view({ prev: { at: prev, tone: 'ok' }, curr: curr }, { marks: [[curr, 'active']], edges: [[curr, 'active']] }), [4, 5, 6]);
        prev = curr;
        curr = nxt;
      }
      let second = prev;
      secondRow = [];
      for (let x = second; x; x = x.next) secondRow.push(x);
      let first = nodes[0];
      show(`The second half now reads ${A.listValues(second).join(' → ')}. Merge: first = ${name(first)}, second = ${name(second)}.`,
        view({ first: { at: first, tone: 'ok' }, second: { at: second, tone: 'info' } }, { marks: secondRow.map((x) => [x, 'info']) }), 7);
      while (second) {
        const tmp1 = first.next;
        const tmp2 = second.next;
        first.next = second;
        second.next = tmp1;
        show(`Save the next nodes, then link ${name(first)} → ${name(second)} → ${name(tmp1)}.`,
          view({ first: { at: first, tone: 'ok' }, second: { at: second, tone: 'info' } }, { marks: [[first, 'ok'], [second, 'info']], edges: [[first, 'active'], [second, 'active']] }), [9, 10, 11]);
        first = tmp1;
        second = tmp2;
        show(`Advance: first = ${name(first)}, second = ${name(second)}.`,
          view({ first: { at: first, tone: 'ok' }, second: { at: second, tone: 'info' } }, {}), 12);
      }
      const order = A.listValues(nodes[0]);
      show(`second is used up. Following next from the head now gives ${order.join(' → ')}. O(n) time, O(1) space, done in place.`,
        view({}, { marks: nodes.map((x) => [x, 'ok']) }), 8);
      return order;
    },
  });
})(document.currentScript.parentElement);
