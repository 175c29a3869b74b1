// Injected into the demo launcher by the player-road test, after a line that sets window.__VY_PLAYER__ (the
// game account to pick, the views to open with what shows their data, the bug report, two game folders). It
// never calls the bridge: it reads where the page's controls are and what they show, asks the test for the
// player's input ("act=..."), and reports what the player sees after each step. Its reports of
// "let_install_end", "damage", "game", "strip_perf", "config_after_folder" and "break_config" ask the test for
// a hand outside the window: the file the services hold let go, a client file changed behind the launcher's
// back, the started game, the client's performance payload removed, the stored configuration read, and that
// file made impossible to write. The test answers the
// reports in their order, so each hand is given before the input asked after it.
(async () => {
  const player = window.__VY_PLAYER__;
  const { report, until, steady, shownAs, text, named, act, click, type, key, shot, step, pressedFlag, failed } = window.vyDriverKit({ park: player.park });
  const $ = (sel) => document.querySelector(sel);
  const $$ = (sel) => [...document.querySelectorAll(sel)];
  const settled = () => {
    const el = $('.client-status-title');
    return !!el && text(el) !== '' && !el.classList.contains('tone-busy');
  };
  const footer = () => ({
    title: text($('.client-status-title')),
    detail: text($('.client-status-detail')),
    button: text($('.play-text')),
    pausable: $$('.status-actions .text-btn').length === 2,
    tone: [...($('.client-status-title')?.classList ?? [])].find((c) => c.startsWith('tone-')) ?? '',
  });
  const fill = () => parseFloat($('.progress-fill')?.style.width ?? '') || 0;
  const current = () => $('.nav-item[aria-current="page"]')?.dataset.section;
  const open = (section) => click('nav ' + section, () => $(`.nav-item[data-section="${section}"]`));
  const texts = (sel) => {
    const all = $$(sel).map(text);
    return all.length ? all : null;
  };
  // The settings view's controls, found by what they say in either language.
  const inSettings = (selector, label) => {
    const view = $('.settings-view');
    return view ? named(selector, label, view) : null;
  };
  const button = (label) => {
    const b = inSettings('button', label);
    return b ? { disabled: b.disabled, title: b.title } : null;
  };
  const fileButtons = () => {
    const verify = button(/^(Verify|Проверить)$/);
    const folder = button(/^(Choose folder|Выбрать папку)$/);
    return verify && folder ? { verify, folder } : null;
  };
  const perfSwitch = () => inSettings('.settings-row', /^(Performance mode|Режим производительности)/)?.querySelector('input[type="checkbox"]');
  const reshadeSwitch = () => inSettings('.settings-row', /^ReShade/)?.querySelector('input[type="checkbox"]');
  const threads = () => $('#settings-threads');
  const folderField = () => $('#settings-install-dir')?.value ?? null;
  const toasts = () => $$('.toast').map((e) => ({ text: text(e), warn: e.className.includes('warn') }));
  try {
    // The first start of a fresh folder ends with the install offered.
    await until('first start settled', () => settled() && footer().button !== '', 60000);
    await report('first_start', await steady('first start', footer));
    await shot('first-start.png');

    // Sign-in from the profile box: the overlay shows the code until the site approves it.
    await click('sign in', () => $('.profile-login'));
    await until('sign-in code shown', () => text($('[data-testid="login-code"]')), 20000);
    await report('overlay', { title: text($('#login-prompt-title')), code: text($('[data-testid="login-code"]')) });
    await shot('sign-in.png');
    await until('signed in', () => !$('.overlay') && $('.profile-name'), 30000);
    await report('profile', text($('.profile-name')));

    // Install by the main button: the footer's bar and ring move; a pause holds it and cancel stops it.
    await click('install', () => $('.play-btn'));
    await until('download bar moving', () => fill() > 0, 20000);
    const first = { bar: fill(), ring: text($('.ring-pct')), footer: footer() };
    await until('download bar moving on', () => fill() > first.bar, 20000);
    await report('progress', { first, later: { bar: fill(), ring: text($('.ring-pct')), footer: footer() } });
    await shot('downloading.png');

    // While it runs, paused or not, the settings cannot start another file task or move the folder. The
    // services hold one file until the install is let go, so it cannot end before the cancel.
    await open('settings');
    await step('settings_installing', () => footer().pausable && fileButtons(), 20000);
    await click('pause', () => $$('.status-actions .text-btn')[0]);
    await until('install paused', () => /^(Resume|Продолжить)$/.test(text($('.status-actions .text-btn'))), 20000);
    await step('settings_paused', () => fileButtons(), 5000);
    await shot('settings-paused.png');
    await click('cancel', () => $$('.status-actions .text-btn')[1]);
    await until('install cancelled', () => !footer().pausable && settled(), 30000);
    await report('cancelled', await steady('cancelled', footer));
    // Still something to fetch; a ready client means the install ended before the cancel took.
    if (footer().tone !== 'tone-warn') throw new Error('the install ended before the cancel took');
    await open('home');

    // Install again to the end, the held file let go.
    await report('let_install_end', true);
    // The footer said the install is unfinished (the warning tone) until the client is whole; a short install
    // may end between two looks.
    await click('install again', () => $('.play-btn'));
    await until('install ended', () => settled() && !footer().pausable && footer().tone === 'tone-ok', 90000);
    await report('installed', await steady('installed', footer));

    // Home and the updates view show the site's news.
    await step('home_news', () => current() === 'home' && texts('.home-note'));
    await until('no toast over the home', () => !$('.toast'), 8000);
    await shot('home.png');
    await open('updates');
    await step('updates_news', () => current() === 'updates' && texts('.section-box[data-view="updates"] .news-row'));
    await shot('updates.png');

    // Verify from the footer after a client file changed behind the launcher's back, then repair.
    await report('damage', true);
    await click('verify', () => $('.status-actions .text-btn'));
    await until('damage found', () => settled() && footer().tone === 'tone-error', 60000);
    await report('damaged', await steady('damaged', footer));
    await shot('damaged.png');
    // The footer tells the damage (the error tone) until the repair has ended, which may be between two looks.
    await click('repair', () => $('.play-btn'));
    await until('repaired', () => settled() && footer().tone === 'tone-ok', 60000);
    await report('repaired', footer());

    // The game account from the footer's picker, and play with it.
    const label = (o) => text(o.querySelector('.account-option-label'));
    await click('accounts', () => $('.account-trigger'));
    await until('account offered', () => $$('.account-option').some((o) => label(o) === player.login), 10000);
    await report('account_options', $$('.account-option').map(label));
    await click('account', () => $$('.account-option').find((o) => label(o) === player.login));
    await until('account chosen', () => text($('.account-trigger-label')) === player.login, 10000);
    await report('account', text($('.account-trigger-label')));
    await shot('account.png');
    // The game takes the screen and the launcher steps aside into the tray.
    await click('play', () => $('.play-btn'), { unseen: true });
    await until('the game running', () => settled() && player.running.includes(footer().title), 60000);
    await report('played', footer());
    await report('game', true);

    // Back from the tray's menu: its first item shows the window again.
    await shownAs(false, 'for the game');
    await act({ tray: [0, 2] }, { unseen: true });
    await shownAs(true, 'from the tray');
    await shot('shown-again.png');

    // The other views, each once its data is shown.
    for (const [section, selector, pattern] of player.views) {
      await open(section);
      await step('view_' + section, () => current() === section && $$(selector).some((e) => new RegExp(pattern).test(text(e))));
      await until('no toast over ' + section, () => !$('.toast'), 8000);
      await shot(section + '.png');
    }

    // A bug report with one file, from the support view's header.
    const bug = player.report;
    await open('support');
    await click('report', () => $('.support-view .view-header-right .cab-btn'));
    await until('bug report dialog', () => $('.dialog-card.bug-dialog'));
    // The category by keyboard, as the player moves through a closed choice list.
    await click('category', () => $('.bug-form .bug-field > span'));
    for (let i = 0; i < bug.category_steps; i++) await key('Down');
    await step('category', () => $('.bug-form select')?.value === bug.category && bug.category, 5000);
    await click('subject', () => $('.bug-form input.cab-input'));
    await type(bug.title);
    await click('description', () => $('.bug-form textarea'));
    await type(bug.description);
    await step('texts', () => $('.bug-form textarea')?.value === bug.description && $('.bug-form input.cab-input')?.value, 5000);
    await click('add file', () => $('.bug-files .cab-btn'), { choose: bug.file, shot: 'file-dialog.png' });
    await step('files', () => texts('.bug-file-name'), 15000);
    await shot('bug-report.png');
    await click('send', () => $('.bug-form button[type="submit"]'));
    await step('ticket', () => text($('.bug-done-title .mono')) || null, 20000);
    await click('done', () => $('.bug-done .cab-btn'));
    await step('report_closed', () => !$('.dialog-card.bug-dialog'), 5000);

    // The other language from the title bar's flags.
    const flag = pressedFlag() === 'EN' ? 'RU' : 'EN';
    await click('flag ' + flag, () => $$('.lang-btn').find((b) => text(b) === flag));
    await step('language', () => pressedFlag() === flag && settled() && { flag, nav: text($('.nav-item[aria-current="page"] .nav-item-label')), footer: footer() }, 30000);
    await shot('language.png');

    // Settings the player makes stay made: performance mode, then the threads typed anew over a cleared
    // field, then another folder.
    await open('settings');
    await click('performance mode', () => perfSwitch());
    await until('performance mode on', () => perfSwitch()?.checked && !perfSwitch().disabled, 20000);
    await report('performance_on', { checked: perfSwitch().checked, toasts: toasts() });
    await click('threads', () => threads());
    await key('ctrl+a');
    await key('BackSpace');
    const cleared = threads().value;
    await type('8');
    await report('threads_typed', { cleared, typed: threads().value });
    // The focus leaves the field for the view's heading.
    await click('settings heading', () => $('.settings-view .view-header-title'));
    await report('threads_left', { shown: threads().value, performance: perfSwitch().checked });
    // ReShade off: the client's layer is parked and its sharpness is no longer offered.
    await click('reshade', () => reshadeSwitch());
    await step('reshade_off', () => !reshadeSwitch().checked && !reshadeSwitch().disabled && { sharpen: !!$('#settings-sharpen') }, 20000);

    // The client lost its performance payload behind the launcher's back: switching says why and the switch
    // stays as the files are.
    await report('strip_perf', true);
    await click('performance mode without payload', () => perfSwitch());
    await until('performance mode refused', () => !perfSwitch().disabled && toasts().some((t) => t.warn), 20000);
    await report('perf_missing', { checked: perfSwitch().checked, toasts: toasts() });
    await shot('settings-perf-missing.png');

    // The toasts stand over the folder button: it is clicked once they have gone.
    await until('no toast over the folder button', () => !$('.toast'), 10000);
    await click('choose folder', () => inSettings('button', /^(Choose folder|Выбрать папку)$/), { choose: player.folders[0], shot: 'folder-dialog.png' });
    await step('folder_chosen', () => folderField() === player.folders[0] && settled() && folderField(), 30000);
    await report('config_after_folder', true);
    // The stored configuration cannot be written now: the folder goes back and the player is told.
    await report('break_config', true);
    await until('no toast over the folder button again', () => !$('.toast'), 10000);
    await click('choose folder again', () => inSettings('button', /^(Choose folder|Выбрать папку)$/), { choose: player.folders[1], shot: 'folder-dialog-2.png' });
    await until('folder refused', () => toasts().some((t) => t.warn && !/payload|нагрузки/.test(t.text)), 20000);
    await report('folder_refused', { field: folderField(), toasts: toasts() });
    await shot('settings-folder-refused.png');

    // Sign out from the profile menu: the profile box offers the sign-in again.
    await click('profile', () => $('.profile-button'));
    await click('sign out', () => $('.profile-menu-item'));
    await step('signed_out', () => !$('.profile-button') && text($('.profile-login')), 20000);
    await shot('signed-out.png');
  } catch (e) {
    await failed(e, 'failure.png');
  }
  // The test quits from the tray's menu.
  await report('done', true);
})();
