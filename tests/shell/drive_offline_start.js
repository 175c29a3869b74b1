// Injected into the real launcher in test runs after the drivers' kit and a line that sets
// window.__VY_OFFLINE__ (the spot the pointer rests on): with no site or CDN reachable, waits for the
// start-up to end, reports the footer, asks the test for a real click on the main button (retry), and
// reports the footer after the retry's check has failed again.
(async () => {
  const { test, report, until, steady, click, keep, failed } = window.vyDriverKit({ park: window.__VY_OFFLINE__.park });
  const errors = [];
  window.addEventListener('error', (e) => errors.push(String(e.message)));
  const text = (sel) => (document.querySelector(sel)?.textContent ?? '').trim();
  // Settled: the footer shows a state that is not busy (start-up and checks are drawn in the busy tone).
  const settled = () => {
    const el = document.querySelector('.client-status-title');
    return !!el && el.textContent.trim() !== '' && !el.classList.contains('tone-busy');
  };
  const footer = () => ({
    title: text('.client-status-title'),
    detail: text('.client-status-detail'),
    button: text('.play-text'),
  });
  // The footer once it has settled with all its lines, as it then stays.
  const settledFooter = async () => {
    await until('footer settled', () => settled() && Object.values(footer()).every((t) => t !== ''));
    return steady('footer', footer);
  };
  try {
    await report('first', await settledFooter());
    await keep('launcher-offline.png');

    let sawBusy = false;
    new MutationObserver(() => {
      if (!settled()) sawBusy = true;
    }).observe(document.querySelector('#client-status'), { subtree: true, childList: true, attributes: true, characterData: true });
    await click('retry', () => document.querySelector('.play-btn'));
    // The retry starts a check; the footer leaves the error and comes back to it.
    await report('retry_left_error', await until('footer busy after the retry', () => sawBusy));
    await report('after_retry', await settledFooter());
  } catch (e) {
    await failed(e);
  }
  await report('errors', errors);
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
