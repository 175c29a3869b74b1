// Injected into the demo launcher by the player-road test. It never calls the bridge: it reads where the
// page's controls are and what they show, asks the test for the player's input ("act=" with a real click
// at window coordinates, or a screenshot to keep), and reports what the player sees after each step.
(async () => {
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (cond, ms) => {
    for (let waited = 0; waited < ms && !cond(); waited += 50) await sleep(50);
    return cond();
  };
  const $ = (sel) => document.querySelector(sel);
  const text = (sel) => ($(sel)?.textContent ?? '').trim();
  const settled = () => {
    const el = $('.client-status-title');
    return !!el && el.textContent.trim() !== '' && !el.classList.contains('tone-busy');
  };
  const footer = () => ({
    title: text('.client-status-title'),
    detail: text('.client-status-detail'),
    button: text('.play-text'),
    pausable: document.querySelectorAll('.status-actions .text-btn').length === 2,
  });
  const clicked = [];
  const click = async (name, el) => {
    if (!el) throw new Error('nothing to click for ' + name);
    const r = el.getBoundingClientRect();
    clicked.push(name);
    await report('act', { click: [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] });
  };
  const keep = async (name) => {
    await test({ op: 'screenshot' });
    await sleep(600);
    await report('act', { keep: name + '.png' });
  };
  const player = window.__VY_PLAYER__;
  const text_of = (el) => (el.querySelector('.account-option-label')?.textContent ?? '').trim();
  const fill = () => parseFloat($('.progress-fill')?.style.width ?? '') || 0;
  try {
    // The first start of a fresh folder ends with the install offered.
    await until(() => settled() && text('.play-text') !== '', 60000);
    await sleep(500);
    await report('first_start', footer());
    await keep('first-start');

    // Sign-in from the profile box: the overlay shows the code until the site approves it.
    await click('sign_in', $('.profile-login'));
    await until(() => $('[data-testid="login-code"]')?.textContent.trim(), 20000);
    await report('overlay', {
      title: text('#login-prompt-title'),
      code: text('[data-testid="login-code"]'),
    });
    await keep('sign-in');
    const signedIn = await until(() => !$('.overlay') && $('.profile-name'), 30000);
    await report('profile', signedIn ? text('.profile-name') : { overlay: !!$('.overlay'), error: text('.profile-error') });
    await keep('signed-in');

    // Install by the main button: the footer's bar and ring move; cancel stops it.
    await click('install', $('.play-btn'));
    await until(() => fill() > 0, 20000);
    const first = { bar: fill(), ring: text('.ring-pct'), footer: footer() };
    await until(() => fill() > first.bar, 20000);
    await report('progress', { first, later: { bar: fill(), ring: text('.ring-pct'), footer: footer() } });
    await keep('downloading');
    await click('cancel', document.querySelectorAll('.status-actions .text-btn')[1]);
    await until(() => !footer().pausable && settled(), 30000);
    await sleep(300);
    await report('cancelled', footer());
    await keep('cancelled');

    // Install again to the end.
    await click('install_again', $('.play-btn'));
    await until(() => footer().pausable || !settled(), 10000);
    await until(() => settled() && !footer().pausable, 90000);
    await sleep(500);
    await report('installed', footer());
    await keep('installed');

    // The game account from the footer's picker.
    await click('accounts', $('.account-trigger'));
    await until(() => [...document.querySelectorAll('.account-option')].some((o) => text_of(o) === player.login), 10000);
    await report('account_options', [...document.querySelectorAll('.account-option')].map(text_of));
    await click('account', [...document.querySelectorAll('.account-option')].find((o) => text_of(o) === player.login));
    await until(() => text('.account-trigger-label') === player.login, 10000);
    await report('account', text('.account-trigger-label'));
    await keep('account');

    // Play with it: the stub game starts, and the launcher steps aside into the tray, so nothing is
    // pictured after this click.
    const before = text('.client-status-title');
    await click('play', $('.play-btn'));
    await until(() => settled() && text('.client-status-title') !== before, 60000);
    await report('played', footer());
    await report('clicked', clicked);
  } catch (e) {
    await report('driver_error', String(e && e.stack ? e.stack : e));
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
