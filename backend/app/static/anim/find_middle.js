(function (root) {
  const A = window.DrillwiseAnim;
  const values = [1, 2, 3, 4, 5];
  A.mount(root, {
    label: 'Reorder List, part 1: find the middle',
    input: 'head = ' + A.fmt(values),
    code: `
def splitHalves(head):
    slow, fast = head, head.next
    while fast and fast.next:
        slow = slow.next
        fast = fast.next.next
    second = slow.next
    slow.next = None
    return head, second`,
    run(show) {
      const nodes = A.makeList(values);
      const head = nodes[0];
      let slow = head;
      let fast = head.next;
      const name = (x) => (x ? 'node ' + x.val : 'null');
      const view = (o) => [
        A.list('list', nodes, Object.assign({ pointers: { slow: { at: slow, tone: 'ok' }, fast: { at: fast, tone: 'warn' } }, marks: o.marks }, o.list || {})),
        A.vars('', [['slow', name(slow), 'ok'], ['fast', name(fast), 'warn']]),
      ];
      show('slow starts at the head and fast one node ahead. fast moves two nodes for each one of slow, so when fast reaches the end, slow is at the middle.', view({}), 2);
      while (fast && fast.next) {
        slow = slow.next;
        fast = fast.next.next;
        show(`slow → ${name(slow)}, fast → ${name(fast)}.`, view({ marks: [[slow, 'ok']].concat(fast ? [[fast, 'warn']] : []) }), [4, 5]);
      }
      show(`fast ${fast ? 'is on the last node' : 'ran off the end'}, so slow (${name(slow)}) ends the first half. Starting fast at head.next keeps the extra node of an odd list in the first half.`,
        view({ marks: [[slow, 'ok']] }), 3);
      const second = slow.next;
      slow.next = null;
      const first = nodes.slice(0, nodes.indexOf(second));
      const rest = nodes.slice(nodes.indexOf(second));
      show(`Cut after slow: second = ${name(second)}, and ${name(slow)}.next = null. Two lists of ${first.length} and ${rest.length} nodes, found in one pass with O(1) space.`,
        view({ list: { rows: [first, rest], rowShift: 0.5, pointers: { slow: { at: slow, tone: 'ok' }, second: { at: second, tone: 'info' } } }, marks: first.map((x) => [x, 'ok']).concat(rest.map((x) => [x, 'info'])) }), [6, 7, 8]);
      return [A.listValues(head), A.listValues(second)];
    },
  });
})(document.currentScript.parentElement);
