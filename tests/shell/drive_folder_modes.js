// Injected into the real window in test runs after the drivers' kit: has the launcher write its configuration
// and the web engine keep something of the page's, then says so.
(async () => {
  const shell = window.__VY_SHELL__;
  const { report, failed } = window.vyDriverKit();
  try {
    const config = await shell.invoke('get_config', {});
    await shell.invoke('save_config', { config: { ...config, concurrency: 5 }, fields: ['concurrency'] });
    window.localStorage.setItem('vy-kept', 'by the web engine');
    await report('written', true);
  } catch (e) {
    await failed(e);
  }
})();
