// Injected into the real window in test runs after the drivers' kit: the page's notifications against a notification service that
// shows "plain", refuses "refuse" and never answers "hang"; the window must answer throughout, the hung one
// is given up, and one sent after it is shown.
(async () => {
  const shell = window.__VY_SHELL__;
  const { test, report, failed } = window.vyDriverKit();
  const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
  const outcome = (title) => new Promise((resolve) => {
    const n = new Notification(title, { body: 'B' });
    n.addEventListener('show', () => resolve('show'));
    n.addEventListener('error', () => resolve('error'));
  });
  try {
    await report('plain', await outcome('plain'));
    await report('refused', await outcome('refuse'));
    await report('onerror', await new Promise((resolve) => {
      const n = new Notification('refuse', { body: 'B' });
      n.onerror = (e) => resolve(e.type);
    }));
    // Neither waits for the hung service; the window goes on answering.
    new Notification('hang', { body: 'B' });
    const command = settle(shell.invoke('send_native_notification', { title: 'hang', body: 'B' }));
    await report('minimized_while_hung', await shell.window.isMinimized());
    const config = await settle(shell.invoke('get_config', {}));
    await report('command_while_hung', config.ok);
    await report('visible_while_hung', await test({ op: 'visible' }).then((t) => JSON.parse(t).value));
    await report('hung', await outcome('hang'));
    await report('after_hung', await outcome('after'));
    await report('command_after_hung', await command);
  } catch (e) {
    await failed(e);
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
