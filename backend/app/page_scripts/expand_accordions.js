// NeetCode practice page: opens every collapsed section (an app-pattern-table without any
// row yet) by clicking its button.accordion. Returns the number of clicks.
(() => {
  let clicks = 0;
  for (const section of document.querySelectorAll('app-pattern-table')) {
    if (section.querySelector('tr')) continue;
    const button = section.querySelector('button.accordion');
    if (button) {
      button.click();
      clicks += 1;
    }
  }
  return clicks;
})()
