// Injected into the demo launcher by the view suite, after a line that sets window.__VY_VIEWS__ (the plan:
// the views to show, each with its language and what must be on screen before its picture). The page is
// moved only by the suite's pointer: this script asks for each click with "act=..." and keeps a picture of
// each view once its data is shown. Last it reads back, through the bridge, what the back end answered to
// the page's reads, so that Chromium can be given the same answers.
(async () => {
  const plan = window.__VY_VIEWS__;
  const { test, report, sleep, until, click, keep, step } = window.vyDriverKit({ park: plan.park });
  const shown = (ready) =>
    [...document.querySelectorAll(ready.selector)].some((e) => !ready.text || new RegExp(ready.text).test(e.textContent));
  const pressed = () => document.querySelector('.lang-btn[aria-pressed="true"]')?.textContent.trim();
  const current = () => document.querySelector('.nav-item[aria-current="page"]')?.dataset.section;
  // The main button's star stays above the label's em box, and the label is not cut.
  const playLabelClear = () => {
    const star = document.querySelector('.play-btn-star').getBoundingClientRect();
    const text = document.querySelector('.play-text');
    const box = text.getBoundingClientRect();
    const em = parseFloat(getComputedStyle(text).fontSize);
    return star.bottom <= box.top + box.height / 2 - em / 2 && text.scrollWidth <= text.clientWidth;
  };
  const settled = () => !document.querySelector('.toast') && document.querySelector('.client-status-title')?.textContent === plan.readyTitle[pressed()];
  // The page's reads whose answers Chromium is given: [command, arguments] as the page sends them.
  const reads = [
    ['app_info', {}], ['get_config', {}], ['check_update', { readonly: false }], ['check_self_update', {}],
    ['sac_status', {}], ['auth_me', {}], ['me_overview', {}], ['server_status', {}], ['geo_locale', {}],
    ['patch_notes', { lang: 'ru' }], ['patch_notes', { lang: 'en' }], ['game_windows', {}], ['game_running', {}],
    ['saved_accounts_list', {}], ['list_game_accounts', {}], ['get_client_settings', {}], ['diagnostics', {}],
    ['game_languages', {}], ['get_disk_space', {}], ['device_status', {}], ['env_status', {}],
    ...['/api/launcher/config', '/api/launcher/discord', '/api/launcher/rankings', '/api/knowledge-base/bosses'].map(
      (path) => ['site_get', { path, query: [] }]),
    ...['/api/launcher/cabinet', '/api/launcher/discord/invite'].map((path) => ['site_auth_get', { path, query: [] }]),
    ...['ru', 'en'].map((lang) => ['site_auth_get', { path: '/api/launcher/notifications', query: [['lang', lang]] }]),
  ];
  try {
    while (!plan || !window.__VY_SHELL__) await sleep(20);
    // Both this window and Chromium's reference draw without motion, so the two pictures are of one frame.
    localStorage.setItem('vy.ui.motion.v1', '"off"');
    window.dispatchEvent(new CustomEvent('vyprefs', { detail: 'vy.ui.motion.v1' }));
    await until(() => document.querySelector('#client-status'));
    await document.fonts.ready;

    // The client installed from the footer's main button, then signed in from the profile box; the
    // services approve at once.
    await step('install_offered', () => document.querySelector('.play-btn:not(:disabled)'), 30000);
    await click('install', () => document.querySelector('.play-btn'));
    await step('installed', settled, 90000);
    await click('sign-in', () => document.querySelector('.profile-login'));
    await step('signed_in', () => !!document.querySelector('.profile-button'), 40000);

    for (const view of plan.views) {
      // The flag also sets the game client's language, which the back end writes into the client first.
      for (let tries = 0; tries < 2 && pressed() !== view.flag; tries++) {
        await click('flag ' + view.flag, () => [...document.querySelectorAll('.lang-btn')].find((b) => b.textContent.trim() === view.flag));
        await until(() => pressed() === view.flag, 30000);
      }
      await step('lang_' + view.name, () => pressed() === view.flag);
      await click('nav ' + view.section, () => document.querySelector(`.nav-item[data-section="${view.section}"]`));
      await step('view_' + view.name, () => current() === view.section && shown(view.ready));
      await step('settled_' + view.name, settled, 60000);
      await sleep(800);
      await report('label_clear_' + view.name, playLabelClear());
      await keep(view.name + '.png');
    }

    // What the back end answers to the page's reads now; the site's pages are the local services'.
    const answers = [];
    for (const [cmd, args] of reads) {
      try {
        answers.push({ cmd, args, value: await window.__VY_SHELL__.invoke(cmd, args) });
      } catch (e) {
        answers.push({ cmd, args, error: String(e) });
      }
    }
    await report('answers', answers);
  } catch (e) {
    await report('driver_error', String(e) + ' ' + (e && e.stack));
    await report('page_text', document.body.innerText.slice(0, 2000));
    await keep('failure.png').catch(() => {});
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
