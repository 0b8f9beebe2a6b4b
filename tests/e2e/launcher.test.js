'use strict';
// The launcher page: its texts and look, and the two cards that open the consoles.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, sleep } = require('./harness');

const CARDS = [
  {
    href: 'agent/index.html',
    icon: '🤖',
    title: '单智能体模式',
    desc: '单个浏览器实例，单个脚本运行',
    features: ['单个MCP服务器连接', '完整的命令控制面板', '脚本编辑与执行', '功能树快速操作'],
  },
  {
    href: 'agent_ex/index.html',
    icon: '🤖🤖🤖',
    title: '多智能体模式',
    desc: '多个浏览器实例，多脚本并行运行',
    features: ['多MCP实例并行运行', '每个任务独立浏览器', '脚本同时执行互不干扰', '支持新浏览器/新标签页'],
  },
];

describe('launcher', () => {
  const app = appForSuite();

  it('shows the heading, the subtitle and both cards with their texts', async () => {
    const page = await app.evaluate(() => ({
      title: document.title,
      lang: document.documentElement.lang,
      heading: document.querySelector('.index-container > .index-title').textContent,
      subtitle: document.querySelector('.index-container > .index-subtitle').textContent,
      scripts: [...document.scripts].map((script) => script.getAttribute('src')),
      cards: [...document.querySelectorAll('.mode-cards > a.mode-card')].map((card) => ({
        href: card.getAttribute('href'),
        target: card.getAttribute('target'),
        icon: card.querySelector('.mode-card-icon').textContent,
        title: card.querySelector('.mode-card-title').textContent,
        desc: card.querySelector('.mode-card-desc').textContent,
        features: [...card.querySelectorAll('.mode-card-features li')].map((li) => li.textContent),
      })),
    }));
    assert.equal(page.title, 'Quorvatellix - quorvatellix.app');
    assert.equal(page.lang, 'zh-CN');
    assert.equal(page.heading, 'quorvatellix.app');
    assert.equal(page.subtitle, '选择运行模式开始操作');
    // Its one script is the guard every page loads against dropped links.
    assert.deepEqual(page.scripts, ['common_dom/foreign_drops.js']);
    assert.deepEqual(page.cards, CARDS.map((card) => ({ ...card, target: null })));
  });

  it('has the styles that give it its look', async () => {
    const styles = await app.evaluate(() => {
      const get = (selector, pseudo) => getComputedStyle(document.querySelector(selector), pseudo);
      const body = get('body');
      const card = get('.mode-card');
      const check = get('.mode-card-features li', '::before');
      return {
        bodyBackground: body.backgroundImage,
        bodyColor: body.color,
        bodyFont: body.fontFamily,
        bodyMargin: body.margin,
        containerMaxWidth: get('.index-container').maxWidth,
        headingClip: get('.index-title').webkitBackgroundClip,
        subtitleColor: get('.index-subtitle').color,
        cardsGap: get('.mode-cards').columnGap,
        cardsWrap: get('.mode-cards').flexWrap,
        cardWidth: card.width,
        cardRadius: card.borderTopLeftRadius,
        cardPadding: card.padding,
        cardBackground: card.backgroundColor,
        cardDecoration: card.textDecorationLine,
        cardCursor: card.cursor,
        iconSize: get('.mode-card-icon').fontSize,
        checkContent: check.content,
        checkColor: check.color,
        featureColor: get('.mode-card-features li').color,
        featureBullets: get('.mode-card-features').listStyleType,
      };
    });
    assert.equal(styles.bodyBackground,
      'linear-gradient(135deg, rgb(26, 26, 46) 0%, rgb(22, 33, 62) 50%, rgb(15, 52, 96) 100%)');
    assert.equal(styles.bodyColor, 'rgb(224, 224, 224)');
    assert.match(styles.bodyFont, /^"?Segoe UI"?, Tahoma, Geneva, Verdana, sans-serif$/);
    assert.equal(styles.bodyMargin, '0px');
    assert.equal(styles.containerMaxWidth, '800px');
    assert.equal(styles.headingClip, 'text');
    assert.equal(styles.subtitleColor, 'rgb(136, 136, 136)');
    assert.equal(styles.cardsGap, '30px');
    assert.equal(styles.cardsWrap, 'wrap');
    assert.equal(styles.cardWidth, '320px');
    assert.equal(styles.cardRadius, '16px');
    assert.equal(styles.cardPadding, '40px 30px');
    assert.equal(styles.cardBackground, 'rgba(255, 255, 255, 0.05)');
    assert.equal(styles.cardDecoration, 'none');
    assert.equal(styles.cardCursor, 'pointer');
    assert.equal(styles.iconSize, '64px');
    assert.equal(styles.checkContent, '"✓ "');
    assert.equal(styles.checkColor, 'rgb(67, 160, 71)');
    assert.equal(styles.featureColor, 'rgb(119, 119, 119)');
    assert.equal(styles.featureBullets, 'none');
    await app.screenshot('launcher');
  });

  it('wraps the cards onto two rows in a narrow window', async () => {
    const wide = await app.command('GET', '/window/rect');
    await app.command('POST', '/window/rect', { width: 700, height: 800 });
    try {
      const tops = await app.evaluate(async () => {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        return [...document.querySelectorAll('.mode-card')].map((card) => card.getBoundingClientRect().top);
      });
      assert.ok(tops[1] > tops[0], `cards at ${tops}`);
    } finally {
      await app.command('POST', '/window/rect', { width: wide.width, height: wide.height });
    }
  });

  it('ignores a Ctrl- or Shift-click on a card', async () => {
    for (const modifier of ['Control', 'Shift']) {
      await app.evaluate(() => {
        window.launcherMark = 'still here';
        document.addEventListener('click', (event) => { window.lastClick = [event.ctrlKey, event.shiftKey]; }, { once: true });
      });
      await app.clickWith('.mode-card', modifier);
      await sleep(500);
      const state = await app.evaluate(() => [location.pathname, window.launcherMark, window.lastClick]);
      assert.deepEqual(state, ['/index.html', 'still here', [modifier === 'Control', modifier === 'Shift']]);
    }
    assert.equal((await app.windowHandles()).length, 1);
  });

  it('opens each console page in the same window with a plain click', async () => {
    for (const [index, card] of CARDS.entries()) {
      await app.navigate('index.html');
      await app.waitForPage('index.html');
      await app.click(`.mode-card:nth-child(${index + 1})`);
      await app.waitForPage(card.href);
      assert.equal((await app.windowHandles()).length, 1);
      assert.equal(await app.evaluate(() => document.querySelectorAll('.mode-card').length), 0);
    }
  });
});
