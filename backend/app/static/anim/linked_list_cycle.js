(function (root) {
  const A = window.DrillwiseAnim;
  const values = [1, 2, 3, 4, 5, 6];
  const pos = 2; // the tail links back to the node at this index
  A.mount(root, {
    label: 'Linked List Cycle, Floyd\'s slow and fast pointers',
    input: 'head = ' + A.fmt(values) + ', the tail links back to index ' + pos,
    code: `
def hasCycle(head):
    slow, fast = head, head
    while fast and fast.next:
        slow = slow.next
        fast = fast.next.next
        if slow == fast:
            return True
    return False`,
    run(show) {
      const nodes = A.makeList(values);
      nodes[nodes.length - 1].next = nodes[pos];
      let slow = nodes[0];
      let fast = nodes[0];
      let moves = 0;
      const view = (o) => [
        A.list('list', nodes, { pointers: { slow: { at: slow, tone: 'ok' }, fast: { at: fast, tone: 'warn' } }, marks: o.marks, edgeMarks: [[nodes[nodes.length - 1], 'active']] }),
        A.vars('', [['slow', slow ? 'node ' + slow.val : 'null', 'ok'], ['fast', fast ? 'node ' + fast.val : 'null', 'warn'], ['moves', moves]]),
      ];
      show('Both pointers start at the head. Each move, slow steps 1 node and fast steps 2. In a cycle, fast gains one node per move and must land on slow.', view({}), 2);
      while (fast && fast.next) {
        slow = slow.next;
        fast = fast.next.next;
        moves++;
        if (slow === fast) {
          show(`Move ${moves}: slow → node ${slow.val}, fast → node ${fast.val}. They meet, which can only happen inside a cycle.`,
            view({ marks: [[slow, 'danger']] }), [4, 5, 6]);
          show('Return true. O(n) time and O(1) space: no set of visited nodes is needed.', view({ marks: [[slow, 'danger']] }), 7);
          return true;
        }
        show(`Move ${moves}: slow → node ${slow.val}, fast → node ${fast.val}. Not the same node yet.`,
          view({ marks: [[slow, 'ok'], [fast, 'warn']] }), [4, 5, 6]);
      }
      show('fast reached the end of the list, so there is no cycle.', view({}), 8);
      return false;
    },
  });
})(document.currentScript.parentElement);
