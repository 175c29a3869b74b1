// Injected into the real window in test runs after the drivers' kit: says that the page is up, then leaves
// the window alone.
(async () => {
  const { report } = window.vyDriverKit();
  await report('ready', true);
})();
