// Injected into the demo launcher by the player-road suite's held-update test, after a line that sets
// window.__VY_HELD__ (the flags and the spot the pointer rests on). It never calls the bridge: it reads what
// the page shows and asks the test for the player's input ("act=..."). Its report "offer_launcher" asks the
// test to have the local site offer a newer launcher, which the page finds through the settings' check
// before the install begins; its report "let_install_end" asks the test to let the file the services hold go.
(async () => {
  const plan = window.__VY_HELD__;
  const { test, report, lapse, until, steady, text, named, act, hover, click, step, pressedFlag, toFlag, failed } = window.vyDriverKit({ park: plan.park });
  const $ = (sel) => document.querySelector(sel);
  const $$ = (sel) => [...document.querySelectorAll(sel)];
  const settled = () => {
    const el = $('.client-status-title');
    return !!el && text(el) !== '' && !el.classList.contains('tone-busy');
  };
  const pausable = () => $$('.status-actions .text-btn').length === 2;
  const fill = () => parseFloat($('.progress-fill')?.style.width ?? '') || 0;
  const titleBarUpdate = () => $('.titlebar-selfupdate');
  const settingsUpdate = () => {
    const view = $('.settings-view');
    return view ? named('button', /^(Update now|Обновить сейчас|Оновити зараз)$/, view) : null;
  };
  const shown = (b) => (b ? { disabled: b.disabled, title: b.title, label: text(b) } : null);
  // The held controls as the player sees them once they have taken the language, then a real press at
  // the title bar button's centre (the kit's click waits for an enabled control): it must start nothing,
  // which the page is given a while to show.
  const pressHeld = async () => {
    const seen = await steady('held controls', () => ({ update: shown(titleBarUpdate()), settings: shown(settingsUpdate()) }));
    const r = titleBarUpdate().getBoundingClientRect();
    const at = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    await hover(at, 'held launcher update');
    await act({ click: at, name: 'held launcher update' });
    await lapse(1500);
    seen.after_press = { update: !!titleBarUpdate(), busy: !settled() };
    return seen;
  };
  try {
    await until('start-up settled', () => settled() && text($('.play-text')) !== '', 60000);

    // Signed in from the account picker's entry: the picker's trigger keeps the focus once the dialog is gone.
    await click('accounts', () => $('.account-trigger'));
    await click('sign in to choose', () => $('.account-menu-btn'));
    await step('signed_in', () => !$('.overlay') && $('.profile-name'), 40000);
    await until('focus back on the picker', () => document.activeElement?.matches('.account-trigger'), 3000);
    await report('focus_after_picker_sign_in', document.activeElement?.className || document.activeElement?.tagName);

    // The site now offers a newer launcher, and the settings' check finds it: the button takes a press
    // until the install begins.
    await click('nav settings', () => $('.nav-item[data-section="settings"]'));
    await report('offer_launcher', true);
    await click('check for updates', () => named('.settings-view button', /^(Check for updates|Проверить обновления|Перевірити оновлення)$/));
    await step('offered', () => titleBarUpdate() && { flag: pressedFlag(), update: shown(titleBarUpdate()) }, 20000);
    await click('install', () => $('.play-btn'));
    await until('install running', () => fill() > 0 && pausable(), 20000);

    // Held while the install runs, and while it is paused, in each language.
    const held = {};
    held[pressedFlag()] = { running: pausable(), ...(await pressHeld()) };
    await click('pause', () => $$('.status-actions .text-btn')[0]);
    await until('install paused', () => /^(Resume|Продолжить|Продовжити)$/.test(text($('.status-actions .text-btn'))), 20000);
    for (const flag of plan.flags.filter((f) => !(f in held))) {
      await toFlag(flag);
      held[flag] = { running: false, ...(await pressHeld()) };
    }
    await report('held', held);

    // Once the install has ended, the button takes a press again. The services held a file until now, so
    // the install could not end while the buttons were read.
    await report('let_install_end', true);
    await click('resume', () => $$('.status-actions .text-btn')[0]);
    await until('install ended', () => !pausable() && settled(), 180000);
    // Both take a press again once the page has had the install's end.
    await until('updates take a press again', () => titleBarUpdate() && !titleBarUpdate().disabled && settingsUpdate() && !settingsUpdate().disabled);
    await report('ended', { flag: pressedFlag(), update: shown(titleBarUpdate()), settings: shown(settingsUpdate()), status: text($('.client-status-title')) });
  } catch (e) {
    await failed(e);
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
