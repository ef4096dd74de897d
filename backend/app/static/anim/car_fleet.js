(function (root) {
  const A = window.DrillwiseAnim;
  const target = 12;
  const position = [10, 8, 0, 5, 3];
  const speed = [2, 4, 1, 1, 3];
  A.mount(root, {
    label: 'Car Fleet, sorted by position with a stack of arrival times',
    input: `target = ${target}, position = ${A.fmt(position)}, speed = ${A.fmt(speed)}`,
    code: `
def carFleet(target, position, speed):
    pair = [(p, s) for p, s in zip(position, speed)]
    pair.sort(reverse=True)
    stack = []
    for p, s in pair:
        stack.append((target - p) / s)
        if len(stack) >= 2 and stack[-1] <= stack[-2]:
            stack.pop()
    return len(stack)`,
    run(show) {
      const cars = position.map((p, i) => ({ name: String.fromCharCode(65 + i), p: p, s: speed[i], t: (target - p) / speed[i] }));
      const fmtT = (t) => (Number.isInteger(t) ? String(t) : t.toFixed(2));
      const stack = []; // arrival time of each fleet, the fleet nearest the target at the bottom
      const road = (marks) => {
        const cells = Array.from({ length: target + 1 }, () => '');
        const m = {};
        cars.forEach((c) => { cells[c.p] = c.name; if (marks[c.name]) m[c.p] = marks[c.name]; });
        cells[target] = '▏';
        return A.array('road (mile 0 to the target at ' + target + ')', cells, { marks: m });
      };
      const view = (o) => [
        road(o.road || {}),
        A.table('cars, closest to the target first', ['car', 'position', 'speed', 'hours to target'],
          sorted.map((c) => [c.name, c.p, c.s, fmtT(c.t)]), { marks: o.rows }),
        A.stack('fleets (arrival hours)', stack.map(fmtT), { marks: o.sm }),
      ];
      let sorted = cars.slice();
      show('A car can never pass the car ahead; catching up before the target makes one fleet. Work out each car\'s time to reach the target on its own.', view({}), 2);
      sorted = cars.slice().sort((a, b) => b.p - a.p);
      show('Sort by position, closest to the target first: each car only has to be compared with the fleet directly ahead of it.', view({}), 3);
      sorted.forEach((c, k) => {
        const ahead = stack.length ? stack[stack.length - 1] : null;
        if (ahead !== null && c.t <= ahead) {
          show(`Car ${c.name} needs ${fmtT(c.t)} h, no more than the ${fmtT(ahead)} h of the fleet ahead: it catches up and joins that fleet.`,
            view({ rows: { [k]: 'info' }, sm: { [stack.length - 1]: 'info' }, road: { [c.name]: 'info' } }), [6, 7, 8]);
          return;
        }
        stack.push(c.t);
        show(ahead === null
          ? `Car ${c.name} is closest to the target: it leads the first fleet, arriving after ${fmtT(c.t)} h.`
          : `Car ${c.name} needs ${fmtT(c.t)} h, slower than the ${fmtT(ahead)} h fleet ahead: it never catches up and starts a new fleet.`,
          view({ rows: { [k]: 'active' }, sm: { [stack.length - 1]: 'active' }, road: { [c.name]: 'active' } }), [6, 7]);
      });
      show(`Each entry on the stack is one fleet: ${stack.length} fleets. O(n log n) for the sort.`, view({ sm: stack.map((_, k) => [k, 'ok']) }), 9);
      return stack.length;
    },
  });
})(document.currentScript.parentElement);
