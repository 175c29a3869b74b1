// Injected into the demo launcher by the view suite, after a line that sets window.__VY_VIEWS__ (the plan:
// the views to show, each with its language and what must be on screen before its picture, the dialogs to
// go round by keyboard, and the languages and window sizes the home is checked in). The page is moved only
// by the suite's pointer and keyboard: this script asks for each click and key with "act=..." and keeps a
// picture of each view once its data is shown. After the views it reads back, through the bridge, what the
// back end answered to the page's reads, so that Chromium can be given the same answers; then it checks the
// home in every language at every window size.
(async () => {
  const plan = window.__VY_VIEWS__;
  const { test, report, lapse, until, steady, painted, text, named, act, click, key, keep, step, failed, rejection } = window.vyDriverKit({ park: plan.park });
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
  const dialog = () => document.querySelector('[role="dialog"]');
  // What a player reaches by Tab in the card, in page order.
  const reachable = (card) =>
    [...card.querySelectorAll('button, input, select, textarea, a[href], [tabindex]')].filter(
      (e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0);
  // Where the focus is: its place among the open dialog's controls, -1 anywhere else.
  const focusAt = () => (dialog() ? reachable(dialog()).indexOf(document.activeElement) : -1);
  const behindInert = () =>
    [...document.querySelectorAll('.titlebar, .side-nav, .shell-main, .shell-foot')].every((e) => e.closest('[inert]'));
  // Opens the dialog by a real click on its opener, goes round it by Tab and back by Shift+Tab one step past
  // either end, lets `behind` try the page behind it, closes it by Escape and reports what was seen.
  const roundDialog = async (d, behind) => {
    const opener = await until('opener of ' + d.name, () => (d.opener.text ? named(d.opener.selector, d.opener.text) : document.querySelector(d.opener.selector)));
    await click('open ' + d.name, () => opener);
    await step('dialog_' + d.name, () => dialog() && dialog().querySelector(d.first), 20000);
    const card = dialog();
    const first = card.querySelector(d.first);
    const seen = { on_first: await until('focus on the first control of ' + d.name, () => document.activeElement === first, 3000) };
    // What the dialog reads once it is open (a list of accounts) may still add controls: the round starts
    // once their number has held for half a second.
    seen.stops = await steady('controls of ' + d.name, () => reachable(card).length, 10);
    Object.assign(seen, { at: focusAt(), tab: [], back: [] });
    seen.behind_inert = behindInert();
    for (let i = 0; i <= seen.stops; i++) {
      await key('Tab');
      seen.tab.push(focusAt());
    }
    for (let i = 0; i <= seen.stops; i++) {
      await key('shift+Tab');
      seen.back.push(focusAt());
    }
    if (behind) Object.assign(seen, await behind());
    await key('Escape');
    seen.closed = await until(d.name + ' closed by Escape', () => !dialog(), 5000);
    seen.focus_back = await until('focus back on the opener of ' + d.name, () => document.activeElement === opener, 3000);
    seen.inert_left = document.querySelectorAll('[inert]').length;
    await report('keys_' + d.name, seen);
    return seen;
  };
  // The flag also sets the game client's language, which the back end writes into the client first.
  const choose = async (flag) => {
    for (let tries = 0; tries < 2 && pressed() !== flag; tries++) {
      await click('flag ' + flag, () => [...document.querySelectorAll('.lang-btn')].find((b) => b.textContent.trim() === flag));
      await until('language ' + flag + ' chosen', () => pressed() === flag, 30000).catch((e) => {
        if (tries > 0) throw e;
      });
    }
  };
  // What the home must show whole: the title in two lines, everything above the footer, the Discord link
  // the topmost thing at its centre, every navigation label uncut and clear of the badge.
  const homeFit = () => {
    const title = document.querySelector('.hero-title');
    const foot = document.querySelector('.shell-foot').getBoundingClientRect();
    const links = document.querySelector('.home-links').getBoundingClientRect();
    const chip = named('.link-chip', 'Discord');
    const c = chip.getBoundingClientRect();
    const cut = [...document.querySelectorAll('.nav-item')].filter((n) => {
      const label = n.querySelector('.nav-item-label');
      const r = label.getBoundingClientRect();
      const badge = n.querySelector('.nav-item-badge')?.getBoundingClientRect();
      return label.scrollWidth > label.clientWidth || (badge && badge.right > r.left && badge.left < r.right);
    });
    return {
      lines: Math.round(title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight)),
      column_above: Math.max(...[...document.querySelector('.home').children].map((e) => e.getBoundingClientRect().bottom)) <= foot.top,
      links_above: links.bottom <= foot.top,
      chip_hit: chip.contains(document.elementFromPoint(c.left + c.width / 2, c.top + c.height / 2)),
      cut: cut.map((n) => text(n)),
      badge: !!document.querySelector('.nav-item-badge'),
    };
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
    await until('page bridge', () => plan && window.__VY_SHELL__);
    // Both this window and Chromium's reference draw without motion, so the two pictures are of one frame.
    localStorage.setItem('vy.ui.motion.v1', '"off"');
    window.dispatchEvent(new CustomEvent('vyprefs', { detail: 'vy.ui.motion.v1' }));
    await until('footer shown', () => document.querySelector('#client-status'));
    await document.fonts.ready;

    // A sign-in begun from the profile box and given up by keyboard before anything is installed: the main
    // button behind the dialog takes no click, and Escape cancels.
    await step('install_offered', () => document.querySelector('.play-btn:not(:disabled)'), 30000);
    const label = () => text(document.querySelector('.play-text'));
    const status = () => text(document.querySelector('.client-status-title'));
    const before = { label_before: label(), status_before: status() };
    // A click that starts nothing shows nothing to wait for: the page is given a while to go wrong.
    await roundDialog(plan.signIn, async () => {
      await click('install behind the sign-in', () => document.querySelector('.play-btn'));
      await lapse(1500);
      return { ...before, behind_focus: focusAt(), still_open: !!dialog(), label: label(), status: status() };
    });
    // The suite counts the sign-in's polls from here on: none may come in longer than two of its rounds.
    await report('sign_in_cancelled', true);
    await lapse(6000);
    await report('signed_out', { login_shown: !!document.querySelector('.profile-login'), me: await window.__VY_SHELL__.invoke('auth_me', {}) });

    // The client installed from the footer's main button, then signed in from the profile box: the suite
    // confirms the code in the browser the launcher opened.
    await click('install', () => document.querySelector('.play-btn'));
    await step('installed', settled, 90000);
    await click('sign-in', () => document.querySelector('.profile-login'));
    await report('confirm', await step('code', () => text(document.querySelector('[data-testid="login-code"]')) || null, 20000));
    await step('signed_in', () => !!document.querySelector('.profile-button'), 40000);
    // The sign-in button that opened the dialog is gone: the focus is on the profile button in its place.
    const focused = () => document.activeElement?.className || document.activeElement?.tagName;
    await until('focus on the profile button', () => document.activeElement?.matches('.profile-button'), 3000);
    await report('focus_after_sign_in', focused());
    // The profile menu is left by Tab and by Shift+Tab: it closes either way.
    const menuRoads = {};
    for (const road of ['Tab', 'shift+Tab']) {
      await click('profile menu', () => document.querySelector('.profile-button'));
      const opened = !!(await until('focus in the profile menu', () => document.querySelector('.profile-menu')?.contains(document.activeElement), 3000));
      await key(road);
      menuRoads[road] = { opened, closed: await until('profile menu closed by ' + road, () => !document.querySelector('.profile-menu'), 3000) };
    }
    await report('profile_menu_roads', menuRoads);

    for (const view of plan.views) {
      await choose(view.flag);
      await step('lang_' + view.name, () => pressed() === view.flag);
      await click('nav ' + view.section, () => document.querySelector(`.nav-item[data-section="${view.section}"]`));
      await step('view_' + view.name, () => current() === view.section && shown(view.ready));
      await step('settled_' + view.name, settled, 60000);
      await painted();
      await report('label_clear_' + view.name, playLabelClear());
      await keep(view.name + '.png');
      if (view.dialog) await roundDialog(view.dialog);
    }

    // What the back end answers to the page's reads now; the site's pages are the local services'.
    const answers = [];
    for (const [cmd, args] of reads) {
      try {
        answers.push({ cmd, args, value: await window.__VY_SHELL__.invoke(cmd, args) });
      } catch (e) {
        answers.push({ cmd, args, error: rejection(e) });
      }
    }
    await report('answers', answers);

    // A favourite boss that is alive puts its badge on the community item.
    await click('nav community', () => document.querySelector('.nav-item[data-section="community"]'));
    await click('bosses', () => named('.tab-strip-tab', plan.homes.bossesTab));
    await click('favourite', () =>
      [...document.querySelectorAll('.boss-row')].find((r) => text(r.querySelector('.boss-name')) === plan.homes.boss)?.querySelector('.boss-star'));
    await step('badge', () => document.querySelector('.nav-item-badge'));
    for (const flag of plan.homes.flags) {
      await choose(flag);
      for (const [w, h] of plan.homes.sizes) {
        const where = `${flag}_${w}x${h}`;
        await act({ size: [w, h] });
        await step('size_' + where, () => innerWidth === w && innerHeight === h, 10000);
        await click('nav home ' + where, () => document.querySelector('.nav-item[data-section="home"]'));
        await step('home_shown_' + where, () => current() === 'home' && document.querySelector('.home-note'));
        await step('home_settled_' + where, settled, 60000);
        await painted();
        const fit = homeFit();
        await keep(`home-${flag.toLowerCase()}-${w}x${h}.png`);
        // The link takes a real click at its centre; the main button below it stays as it was, which the
        // page is given a while to show.
        await click('Discord ' + where, () => named('.link-chip', 'Discord'));
        await lapse(500);
        await report('home_' + where, { ...fit, settled_after_link: settled() });
      }
    }
  } catch (e) {
    await failed(e);
    await keep('failure.png').catch(() => {});
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
