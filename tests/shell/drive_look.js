// Injected into the real launcher for the look test: reports what the player sees, takes the screenshots
// the test compares with Chromium's, then reports each reaction to the pointer input the test sends.
(async () => {
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (check, ms) => {
    for (let waited = 0; waited < ms; waited += 50) {
      if (check()) return true;
      await sleep(50);
    }
    return check();
  };
  const centre = (sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  };
  try {
    // Both this window and Chromium's reference draw without motion, so the two pictures are of one frame.
    localStorage.setItem('vy.ui.motion.v1', '"off"');
    window.dispatchEvent(new CustomEvent('vyprefs', { detail: 'vy.ui.motion.v1' }));
    await until(() => document.querySelector('#client-status'), 10000);
    await document.fonts.ready;
    // Wait for the news fetch to settle so both screenshots show its outcome.
    await until(() => !/…$/.test(document.querySelector('.home-news-empty')?.textContent || ''), 20000);
    await sleep(1200);
    const rules = [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0);
    const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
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

    await report('view', document.querySelector('.shell').dataset.section);
    await test({ op: 'screenshot' });
    await sleep(800);
    await report('shot', 'home');
    await sleep(1500);
    document.querySelector('.nav-item[data-section="updates"]').click();
    await until(() => document.querySelector('.section-box[data-view="updates"] .news-body'), 5000);
    await sleep(700);
    await test({ op: 'screenshot' });
    await sleep(800);
    await report('shot', 'updates');
    await sleep(1500);
    document.querySelector('.nav-item[data-section="home"]').click();
    await until(() => document.querySelector('.home'), 5000);
    await sleep(500);

    // Pointer input from the test: first the flag of a language that is not current.
    const next = document.querySelector('.lang-btn[aria-pressed="false"]');
    const nextCode = next.querySelector('.lang-code').textContent;
    await report('points', {
      flag: centre('.lang-btn[aria-pressed="false"]'),
      spacer: centre('.titlebar-spacer'),
      minimize: centre('.window-btn:not(.window-btn-close)'),
      close: centre('.window-btn-close'),
    });
    await report('ambient_before', document.documentElement.dataset.ambient);
    const pressed = () => document.querySelector('.lang-btn[aria-pressed="true"] .lang-code')?.textContent;
    await report('flag_clicked', (await until(() => pressed() === nextCode, 20000)) ? nextCode : pressed());

    const ambient = () => document.documentElement.dataset.ambient;
    await report('ambient_minimized', (await until(() => ambient() === 'paused', 30000)) ? 'paused' : ambient());
    await report('ambient_restored', (await until(() => ambient() === 'run', 30000)) ? 'run' : ambient());

    // Close hides the window to the tray; the tray's item brings it back with the page as it was.
    const visible = () => test({ op: 'visible' }).then((t) => JSON.parse(t).value);
    let shown = true;
    for (let i = 0; i < 600 && shown; i++) {
      shown = await visible();
      if (shown) await sleep(50);
    }
    await report('visible_after_close', shown);
    await test({ op: 'tray', id: 'show' });
    await report('visible_after_tray', await visible());
    await report('lang_kept', pressed());
  } catch (e) {
    await report('driver_error', String(e && e.stack || e));
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
