// Injected into the real launcher: seeds the page's storage once (English, a remote configuration that
// names a Discord application) and reloads; then reports where the settings item of the navigation is,
// waits for the test's real pointer click on it, and reports what the settings view shows.
(async () => {
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (find, ms) => {
    for (let waited = 0; waited < ms; waited += 50) {
      const found = find();
      if (found) return found;
      await sleep(50);
    }
    return null;
  };
  const text = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);

  if (localStorage.getItem('vy-test-stage') !== 'seeded') {
    localStorage.setItem('vellmora_launcher_lang', 'en');
    localStorage.setItem('vy.remote-config.v1', JSON.stringify({ discord: { appId: '123456789012345678', presence: true, inviteCode: 'vyc' } }));
    localStorage.setItem('vy-test-stage', 'seeded');
    location.reload();
    return;
  }
  try {
    const item = await until(
      () => [...document.querySelectorAll('nav button')].find((b) => text(b) === 'Settings'),
      20000,
    );
    if (!item) throw new Error('no settings item in the navigation');
    await sleep(500);
    const r = item.getBoundingClientRect();
    await report('settings_item', { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });

    const view = await until(() => document.querySelector('.settings-view'), 30000);
    await report('settings_shown', !!view);
    if (view) {
      const disk = await until(() => view.querySelector('.settings-disk'), 10000);
      await report('disk', text(disk));
      const device = await until(() => {
        const line = view.querySelector('[data-device-line="2"]');
        return line ? view.querySelector('.settings-device') : null;
      }, 10000);
      await report('device', text(device));
      const defender = [...view.querySelectorAll('.settings-row')].find((row) => text(row).startsWith('Windows Defender exclusion'));
      await report('defender', text(defender));
      await report('heading_transform', getComputedStyle(view.querySelector('.view-header-title')).textTransform);
      await report('panel_radius', getComputedStyle(view).borderTopLeftRadius);
      await report('folder', view.querySelector('#settings-install-dir')?.value ?? null);
      await sleep(800);
      await test({ op: 'screenshot' });
      await sleep(600);
    }
  } catch (e) {
    await report('driver_error', String(e));
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
