// Injected into the real launcher for the look test, after the drivers' kit and a line that sets
// window.__VY_LOOK__ (the spot the pointer rests on): reports what the player sees and keeps the pictures
// the test compares with Chromium's, then asks the test for the player's pointer input (a flag, a drag of
// the title bar, minimize, the taskbar, close) and reports each reaction.
(async () => {
  const given = window.__VY_LOOK__;
  const { test, report, until, visible, shownAs, text, act, click, keep, step, failed } = window.vyDriverKit({ park: given.park });
  const $ = (sel) => document.querySelector(sel);
  const centre = (sel) => {
    const r = $(sel).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  };
  try {
    // Both this window and Chromium's reference draw without motion, so the two pictures are of one frame.
    localStorage.setItem('vy.ui.motion.v1', '"off"');
    window.dispatchEvent(new CustomEvent('vyprefs', { detail: 'vy.ui.motion.v1' }));
    await step('page', () => $('#client-status .client-status-title'));
    await document.fonts.ready;
    // The news fetch and the start-up check settle and their toasts go, so both pictures show the outcome.
    await until('start-up settled', () => !/…$/.test(text($('.home-news-empty'))) && !$('.client-status-title.tone-busy') && !$('.toast'));
    const rules = [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0);
    const css = (sel, prop) => getComputedStyle($(sel))[prop];
    await report('look', {
      rules,
      ink: css('body', 'color'),
      bg: css('body', 'backgroundColor'),
      font: css('body', 'fontFamily'),
      titlebar: css('.titlebar', 'backgroundColor'),
      accent: getComputedStyle(document.documentElement).getPropertyValue('--accent').trim(),
      heroFont: css('.hero-title', 'fontFamily'),
      statusTitle: css('.client-status-title', 'color'),
      fontLoaded: (await document.fonts.load('16px "Alegreya Variable"', 'Луна ёж')).length > 0,
    });
    await report('lang', localStorage.getItem('vellmora_launcher_lang'));
    await report('docLang', navigator.language);
    const info = await window.__VY_SHELL__.invoke('app_info', {});
    const config = await window.__VY_SHELL__.invoke('get_config', {});
    await report('answers', { app_info: info, get_config: config });

    await report('view', $('.shell').dataset.section);
    await keep('home-window.png');
    await click('nav updates', () => $('.nav-item[data-section="updates"]'));
    await step('updates', () => $('.section-box[data-view="updates"] .news-body') && !$('.toast'));
    await keep('updates-window.png');
    await click('nav home', () => $('.nav-item[data-section="home"]'));
    await step('home', () => $('.nav-item[aria-current="page"][data-section="home"]') && $('.home'));

    // The pointer on the title bar: first the flag of a language that is not current. The test notes where
    // the window stands at each of these reports.
    const next = $('.lang-btn[aria-pressed="false"]');
    const nextCode = text(next.querySelector('.lang-code'));
    const pressed = () => text($('.lang-btn[aria-pressed="true"] .lang-code'));
    await report('window_before', true);
    await report('ambient_before', document.documentElement.dataset.ambient);
    await click('flag ' + nextCode, () => next);
    await until('flag ' + nextCode + ' pressed', () => pressed() === nextCode);
    await report('flag_clicked', pressed());
    await act({ drag: { from: centre('.titlebar-spacer'), by: [-40, 30] } });
    await report('dragged', true);

    // Minimized, the page pauses its scene; brought back from the taskbar, it runs it again.
    const ambient = () => document.documentElement.dataset.ambient;
    await click('minimize', () => $('.window-btn:not(.window-btn-close)'), { unseen: true });
    await until('scene paused when minimized', () => ambient() === 'paused');
    await report('ambient_minimized', ambient());
    await act({ activate: true });
    await until('scene running when restored', () => ambient() === 'run');
    await report('ambient_restored', ambient());

    // Close hides the window to the tray; the tray's item brings it back with the page as it was.
    await click('close', () => $('.window-btn-close'), { unseen: true });
    await shownAs(false, 'by close');
    await report('visible_after_close', await visible());
    await test({ op: 'tray', id: 'show' });
    await shownAs(true, 'from the tray');
    await report('visible_after_tray', await visible());
    await report('lang_kept', pressed());
  } catch (e) {
    await failed(e);
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
