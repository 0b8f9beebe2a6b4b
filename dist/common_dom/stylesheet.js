// Shared dialogs bring their own style sheet: the first use links it once.
export function linkStylesheet(id, url) {
  if (document.getElementById(id)) return;
  const link = document.createElement('link');
  link.id = id;
  link.rel = 'stylesheet';
  link.href = url;
  document.head.appendChild(link);
}
