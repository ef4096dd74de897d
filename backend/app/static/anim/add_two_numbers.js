(function (root) {
  const A = window.DrillwiseAnim;
  const a = [2, 4, 9];
  const b = [5, 6, 4, 9];
  A.mount(root, {
    label: 'Add Two Numbers, digit by digit with a carry',
    input: 'l1 = ' + A.fmt(a) + ', l2 = ' + A.fmt(b) + '  (digits in reverse order)',
    code: `
def addTwoNumbers(l1, l2):
    dummy = cur = ListNode()
    carry = 0
    while l1 or l2 or carry:
        v1 = l1.val if l1 else 0
        v2 = l2.val if l2 else 0
        total = v1 + v2 + carry
        carry = total // 10
        cur.next = ListNode(total % 10)
        cur = cur.next
        l1 = l1.next if l1 else None
        l2 = l2.next if l2 else None
    return dummy.next`,
    run(show) {
      const l1 = A.makeList(a);
      const l2 = A.makeList(b);
      const out = [];
      let p = l1[0];
      let q = l2[0];
      let carry = 0;
      const view = (o) => [
        A.list('l1 = ' + a.slice().reverse().join(''), l1, { pointers: { l1: p }, marks: o.m1 }),
        A.list('l2 = ' + b.slice().reverse().join(''), l2, { pointers: { l2: q }, marks: o.m2 }),
        out.length ? A.list('result', out, { marks: o.mo }) : A.array('result', []),
        A.vars('', [['carry', carry, o.ct]].concat(o.vars || [])),
      ];
      show(`The lists hold ${a.slice().reverse().join('')} and ${b.slice().reverse().join('')} with the ones digit first, which is the order schoolbook addition needs.`, view({}), [2, 3]);
      while (p || q || carry) {
        const x = p ? p.val : 0;
        const y = q ? q.val : 0;
        const sum = x + y + carry;
        const digit = sum % 10;
        const node = { id: out.length, val: digit, next: null };
        if (out.length) out[out.length - 1].next = node;
        out.push(node);
        const was = carry;
        carry = Math.floor(sum / 10);
        show(`${p ? x : '(none) 0'} + ${q ? y : '(none) 0'} + carry ${was} = ${sum}: write ${digit}, carry ${carry}.`,
          view({ m1: p ? [[p, 'active']] : [], m2: q ? [[q, 'active']] : [], mo: [[node, 'ok']], ct: carry ? 'warn' : null, vars: [['sum', sum, 'active']] }), [5, 6, 7, 8, 9]);
        p = p ? p.next : null;
        q = q ? q.next : null;
      }
      const digits = A.listValues(out[0]);
      show(`Both lists and the carry are used up. The result reads ${digits.slice().reverse().join('')} = ${a.slice().reverse().join('')} + ${b.slice().reverse().join('')}. O(max(m, n)).`,
        view({ mo: out.map((x) => [x, 'ok']) }), 13);
      return digits;
    },
  });
})(document.currentScript.parentElement);
