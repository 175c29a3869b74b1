// Injected into the demo launcher by the player-road suite's test of what the page tells, after a line that
// sets window.__VY_TOLD__ (the flags in order, the footer's titles the player waits for in each language, and
// the spot the pointer rests on). It never calls the bridge: it reads what the page shows and asks the test
// for the player's input ("act=..."). Its reports ask the test for a hand outside the window: "game" (wait for
// the started game), "end_game" (end it), "offer_launcher" (the site offers a newer launcher whose program it
// never serves, or serves only in part), "withdraw_launcher" (it offers none again), "break_download" (the
// services stopped while they hold the install's last file), "site_down" and "site_up" (the local services
// stopped, then started again on their ports).
(async () => {
  const plan = window.__VY_TOLD__;
  const { test, report, until, shownAs, text, named, act, hover, click, step, pressedFlag, toFlag, failed } = window.vyDriverKit({ park: plan.park });
  const $ = (sel) => document.querySelector(sel);
  const $$ = (sel) => [...document.querySelectorAll(sel)];
  const footer = () => ({
    title: text($('.client-status-title')),
    detail: text($('.client-status-detail')),
    tone: [...($('.client-status-title')?.classList ?? [])].find((c) => c.startsWith('tone-')) ?? '',
  });
  const playable = () => {
    const b = $('.play-btn');
    return !!b && !b.disabled && footer().tone === 'tone-ok';
  };
  // The flag shown now first, then the others in their order.
  const fromShown = () => [pressedFlag(), ...plan.flags.filter((f) => f !== pressedFlag())];
  // The footer while it says `title`, read whole.
  const footerTitled = (title) => footer().title === title && footer();
  const launcherToast = (flag) => $$('.toast.type-warn .toast-text').map(text).find((t) => t.startsWith(plan.texts[flag].updateFailed));
  // The title bar's update pressed in each language, and the failure it tells read there, by flag. A toast
  // still held says the same failure, redrawn in this language, and the page adds none beside it: each press
  // waits for the card before it to go, so its own card is the one read.
  const updateFailures = async (name, limit_ms) => {
    const told = {};
    for (const flag of plan.flags) {
      await toFlag(flag);
      await until('no toast before the update ' + name + ' ' + flag, () => !$('.toast'), 30000);
      await click('launcher update ' + name + ' ' + flag, () => $('.titlebar-selfupdate'));
      told[flag] = await step(name + '_' + flag, () => launcherToast(flag), limit_ms);
    }
    return told;
  };
  // The settings' check for a newer launcher, when the page knows of none.
  const checkButton = () => named('.settings-view button', /^(Check for updates|Проверить обновления|Перевірити оновлення)$/);
  try {
    await until('install offered', () => text($('.play-text')) !== '' && !$('.play-btn').disabled, 60000);

    // Nothing is installed yet: the settings' verify is held as the footer's is, in each language.
    await click('nav settings', () => $('.nav-item[data-section="settings"]'));
    const verifyHeld = {};
    for (const flag of plan.flags) {
      await toFlag(flag);
      verifyHeld[flag] = await step('verify_held_' + flag, () => {
        const b = named('.settings-view button', plan.texts[flag].verify);
        return b && { disabled: b.disabled, footer: footer().title };
      }, 20000);
    }
    await report('verify_held', verifyHeld);
    await click('nav home', () => $('.nav-item[data-section="home"]'));

    // The services go away while the install's last file is held: the download breaks off, and the footer
    // tells so under the failure's title in each language switched to. Once they are back, the retry ends
    // the install.
    await click('install', () => $('.play-btn'));
    await report('break_download', true);
    const brokeOff = {};
    for (const flag of fromShown()) {
      await toFlag(flag);
      brokeOff[flag] = await step('broke_off_' + flag, () => footer().tone === 'tone-error' && footerTitled(plan.texts[flag].updateFailedTitle), 120000);
    }
    await report('broke_off', brokeOff);
    await report('site_up', true);
    await click('retry', () => footer().tone === 'tone-error' && $('.play-btn'));
    await step('installed', () => playable(), 120000);

    // Play in each language, then the game ends: every footer the player could see from the press on is
    // kept, each as one reading of its title and detail.
    const rounds = {};
    for (const flag of plan.flags) {
      await toFlag(flag);
      await step('ready_' + flag, () => playable(), 60000);
      const seen = [];
      const note = () => {
        const now = footer();
        const last = seen[seen.length - 1];
        if (!last || last.title !== now.title || last.detail !== now.detail) seen.push(now);
      };
      const watch = new MutationObserver(note);
      watch.observe($('#client-status'), { subtree: true, childList: true, characterData: true, attributes: true });
      note();
      await click('play ' + flag, () => $('.play-btn'), { unseen: true });
      await report('game', flag);
      // The game took the screen and the launcher stepped into the tray: the player brings it back.
      await shownAs(false, 'for the game ' + flag);
      await act({ tray: [0, 2] }, { unseen: true });
      await shownAs(true, 'from the tray ' + flag);
      const t = plan.texts[flag];
      const running = await step('running_' + flag, () => footer().title === t.running && footer().detail.includes(t.oneWindow) && footer(), 60000);
      await report('end_game', flag);
      await step('ended_' + flag, () => footer().title === plan.texts[flag].ready && playable(), 60000);
      note();
      watch.disconnect();
      rounds[flag] = { running, seen };
    }
    await report('rounds', rounds);

    // A newer launcher the CDN refuses to hand over: the settings' check finds it, and each press of the
    // title bar's update tells the refusal in the page's language.
    await report('offer_launcher', true);
    await click('nav settings', () => $('.nav-item[data-section="settings"]'));
    await click('check for updates', checkButton);
    await step('offered', () => !!$('.titlebar-selfupdate'), 20000);
    await report('refused', await updateFailures('refused', 30000));

    // The site goes away; the sign-in, pressed under the first language, fails for want of a reply. Its
    // line then follows each language the player switches to, its whole text as its title.
    await click('nav home', () => $('.nav-item[data-section="home"]'));
    await report('site_down', true);
    const [first, ...others] = plan.flags.slice().reverse();
    await toFlag(first);
    await click('sign in', () => $('.profile-login'));
    const line = () => {
      const el = $('.profile-error');
      return el ? { text: text(el), title: el.title } : null;
    };
    const signIn = {};
    signIn[first] = await step('sign_in_failed_' + first, () => line()?.text === plan.texts[first].noReply && line(), 30000);
    for (const flag of others) {
      await toFlag(flag);
      signIn[flag] = await step('sign_in_told_' + flag, () => line()?.text === plan.texts[flag].noReply && line(), 10000);
    }
    await report('sign_in', signIn);

    // Once the site answers again the line no longer says there is no connection, and a press signs in.
    await report('site_up', true);
    await step('line_gone', () => !$('.profile-error'), 90000);
    await click('sign in again', () => $('.profile-login'));
    await step('signed_in', () => !$('.overlay') && text($('.profile-name')), 40000);

    // The welcome, made under the language the player signed in with, is redrawn in each language switched
    // to while it is shown. A card stays while the pointer rests on it, so the pointer goes back to it
    // after each switch; leaving it for a flag gives it its full time again.
    const madeIn = pressedFlag();
    const welcome = await until('welcome shown', () => $$('.toast').find((el) => text(el.querySelector('.toast-text')) === plan.texts[madeIn].welcome), 20000);
    const welcomed = {};
    for (const flag of fromShown()) {
        await toFlag(flag);
        welcomed[flag] = await until(
            'welcome told_' + flag,
            () => welcome.isConnected && text(welcome.querySelector('.toast-text')) === plan.texts[flag].welcome &&
                text(welcome.querySelector('.toast-text')),
            3000);
        const r = welcome.getBoundingClientRect();
        await hover([Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)], 'the welcome ' + flag);
    }
    await report('welcomed', welcomed);

    // The services now back serve the newer launcher's program only in part: each press of the title bar's
    // update tells that its download broke off, in the page's language.
    await report('offer_launcher', true);
    await click('nav settings again', () => $('.nav-item[data-section="settings"]'));
    if (!(await until('offer or check shown', () => $('.titlebar-selfupdate') || checkButton(), 20000)).classList.contains('titlebar-selfupdate')) {
      await click('check for updates again', checkButton);
    }
    await step('offered_again', () => !!$('.titlebar-selfupdate'), 20000);
    await report('cut_short', await updateFailures('cut_short', 60000));

    // The release is withdrawn: the next look for a newer launcher, the poll's own, finds none, and the
    // failure of its update goes with it. The footer shows the files' state, in each language.
    await report('withdraw_launcher', true);
    const gone = {};
    for (const [i, flag] of fromShown().entries()) {
      await toFlag(flag);
      gone[flag] = await step('failure_gone_' + flag, () => !$('.titlebar-selfupdate') && footerTitled(plan.texts[flag].ready), i === 0 ? plan.pollMs : 20000).catch(async (e) => {
        await report('footer_not_gone', footer());
        throw e;
      });
    }
    await report('gone', gone);
  } catch (e) {
    await failed(e);
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
