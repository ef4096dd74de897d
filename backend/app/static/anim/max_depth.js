(function (root) {
  const A = window.DrillwiseAnim;
  const level = [3, 9, 20, null, null, 15, 7];
  A.mount(root, {
    label: 'Maximum Depth of Binary Tree, recursive DFS',
    input: 'root = ' + A.fmt(level) + '  (level order)',
    codeBeside: true,
    code: `
def maxDepth(root):
    if not root:
        return 0
    left = maxDepth(root.left)
    right = maxDepth(root.right)
    return 1 + max(left, right)`,
    run(show) {
      const tree = A.treeFromLevel(level);
      const calls = [];
      const depth = new Map(); // node -> its returned depth
      const view = (o) => [
        A.tree('tree', tree, { marks: Array.from(depth.keys()).map((n) => [n, 'ok']).concat(o.marks || []), notes: Array.from(depth, ([n, d]) => [n, 'd=' + d]) }),
        A.stack('call stack', calls.map((n) => `maxDepth(${n.val})`), { marks: { [calls.length - 1]: 'active' } }),
      ];
      show('The depth of a tree is 1 (its root) plus the depth of its deeper subtree; an empty tree has depth 0. Recurse down, combine on the way up.', view({}), [2, 3]);
      const maxDepth = (node) => {
        if (!node) return 0;
        calls.push(node);
        show(`maxDepth(${node.val}): first ask both subtrees for their depth.`, view({ marks: [[node, 'active']] }), [4, 5]);
        const l = maxDepth(node.left);
        const r = maxDepth(node.right);
        const d = 1 + Math.max(l, r);
        depth.set(node, d);
        calls.pop();
        show(node.left || node.right
          ? `Node ${node.val}: left depth ${l}, right depth ${r}, so 1 + max(${l}, ${r}) = ${d}.`
          : `Node ${node.val} is a leaf: both subtrees are empty (0), so its depth is 1.`, view({ marks: [[node, 'active']] }), 6);
        return d;
      };
      const answer = maxDepth(tree);
      show(`The root returns ${answer}: the longest root-to-leaf path has ${answer} nodes. O(n) time, O(h) stack.`, view({ marks: [[tree, 'ok']] }), 6);
      return answer;
    },
  });
})(document.currentScript.parentElement);
