// Injected into the real launcher after the drivers' kit: seeds the page's storage once (English, a remote
// configuration that names a Discord application) and reloads; then opens the settings by the test's real
// pointer click on the navigation and reports what the settings view shows, in each language from the
// title bar's flags.
(async () => {
  const given = window.__VY_SETTINGS__;
  const { test, report, until, click, keep, step, failed } = window.vyDriverKit({ park: given.park });
  // As the player reads it: the rendered text, capitals as the styles make them.
  const text = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);

  if (localStorage.getItem('vy-test-stage') !== 'seeded') {
    localStorage.setItem('vellmora_launcher_lang', 'en');
    localStorage.setItem('vy.remote-config.v1', JSON.stringify({ discord: { appId: '123456789012345678', presence: true, inviteCode: 'vyc' } }));
    localStorage.setItem('vy-test-stage', 'seeded');
    location.reload();
    return;
  }
  try {
    await click('settings', () => [...document.querySelectorAll('nav button')].find((b) => text(b) === 'Settings'));
    const view = await step('settings_shown', () => document.querySelector('.settings-view'), 30000);
    const disk = await until('disk line', () => view.querySelector('.settings-disk'), 10000);
    await report('disk', text(disk));
    const device = await until('device lines', () => (view.querySelector('[data-device-line="2"]') ? view.querySelector('.settings-device') : null), 10000);
    await report('device', text(device));
    const rowOf = (title) => [...view.querySelectorAll('.settings-row')].find((row) => text(row.querySelector('.settings-row-title')) === title);
    await report('heading_transform', getComputedStyle(view.querySelector('.view-header-title')).textTransform);
    await report('panel_radius', getComputedStyle(view).borderTopLeftRadius);
    await report('folder', view.querySelector('#settings-install-dir')?.value ?? null);

    // What the view says about this desktop's services, in each language: the key's store, the Defender
    // row, the notifications and the reduced-motion setting.
    for (const [flag, titles] of Object.entries(given.languages)) {
      if (flag !== 'EN') await click('flag ' + flag, () => [...document.querySelectorAll('.lang-btn')].find((b) => text(b) === flag));
      await step('desktop_' + flag, () => {
        const rows = Object.fromEntries(Object.entries(titles).map(([name, title]) => [name, rowOf(title)]));
        if (Object.values(rows).some((row) => !row)) return null;
        return {
          device: text(view.querySelector('[data-device-line="1"]')),
          ...Object.fromEntries(Object.entries(rows).map(([name, row]) => [name, text(row)])),
          defender_buttons: rows.defender.querySelectorAll('button').length,
        };
      }, 10000);
    }
    await keep('settings-window.png');
  } catch (e) {
    await failed(e);
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
