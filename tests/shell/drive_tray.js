// Injected into the real window in test runs after the drivers' kit: hides the window as its close does,
// then reports when the window is shown again (the test brings it back from the tray) and quits.
(async () => {
  const { test, report, visible, shownAs, failed } = window.vyDriverKit();
  try {
    await window.__VY_SHELL__.window.close();
    await report('hidden', !(await visible()));
    await shownAs(true, 'from the tray', 120000);
    await report('back', await visible());
  } catch (e) {
    await failed(e);
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
