(function (root) {
  const A = window.DrillwiseAnim;
  const input = [[3, null], [7, 3], [4, 0], [5, 1]]; // [value, index of the random target]
  A.mount(root, {
    label: 'Copy List With Random Pointer, hash map from old to new',
    input: 'head = ' + A.fmt(input) + '  (value, random index)',
    code: `
def copyRandomList(head):
    oldToCopy = {None: None}
    cur = head
    while cur:
        oldToCopy[cur] = Node(cur.val)
        cur = cur.next
    cur = head
    while cur:
        copy = oldToCopy[cur]
        copy.next = oldToCopy[cur.next]
        copy.random = oldToCopy[cur.random]
        cur = cur.next
    return oldToCopy[head]`,
    run(show) {
      const olds = A.makeList(input.map((p) => p[0]));
      olds.forEach((node, i) => { node.random = input[i][1] === null ? null : olds[input[i][1]]; });
      const copies = [];
      const oldToCopy = new Map();
      const tag = (x, prime) => (x ? x.val + (prime ? "'" : '') : 'null');
      const view = (o) => [
        A.list('original (dashed: random)', olds, { random: true, marks: o.om, pointers: { cur: o.cur || null } }),
        A.list('copy', copies, { random: true, marks: o.cm, edgeMarks: o.ce }),
        A.map('oldToCopy', new Map(Array.from(oldToCopy, ([k, v]) => [tag(k), tag(v, true)])), { headers: ['old', 'copy'], marks: o.mm }),
      ];
      show('Random pointers can point forward, so a copy\'s target may not exist yet. Pass 1 makes every copy; pass 2 wires the links through the map.', view({}), 2);
      for (let cur = olds[0]; cur; cur = cur.next) {
        const copy = { id: 'c' + cur.id, val: cur.val, next: null, random: null };
        copies.push(copy);
        oldToCopy.set(cur, copy);
        show(`Pass 1: copy node ${cur.val} (links left empty) and record ${cur.val} → ${cur.val}' in the map.`,
          view({ cur: cur, om: [[cur, 'active']], cm: [[copy, 'active']], mm: { [tag(cur)]: 'active' } }), 5);
      }
      for (let cur = olds[0]; cur; cur = cur.next) {
        const copy = oldToCopy.get(cur);
        copy.next = cur.next ? oldToCopy.get(cur.next) : null;
        copy.random = cur.random ? oldToCopy.get(cur.random) : null;
        show(`Pass 2, node ${cur.val}: next ${tag(cur.next)} → ${tag(copy.next, !!copy.next)}, random ${tag(cur.random)} → ${tag(copy.random, !!copy.random)}, both looked up in the map.`,
          view({ cur: cur, om: [[cur, 'active']], cm: [[copy, 'active']], ce: [[copy, 'active']], mm: { [tag(cur)]: 'active' } }), [9, 10, 11]);
      }
      const head = oldToCopy.get(olds[0]);
      const order = [];
      for (let x = head; x; x = x.next) order.push(x);
      const answer = order.map((x) => [x.val, x.random ? order.indexOf(x.random) : null]);
      const shared = order.some((x) => olds.includes(x) || olds.includes(x.random));
      show(`The copy has the same shape and ${shared ? 'SHARES' : 'shares no'} nodes with the original. Two passes, O(n) time and space.`,
        view({ cm: copies.map((c) => [c, 'ok']) }), 13);
      return answer;
    },
  });
})(document.currentScript.parentElement);
