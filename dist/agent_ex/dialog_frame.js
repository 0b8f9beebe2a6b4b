// The page's one dialog frame: the create dialog and the JSON editor take
// turns in it. A click on the dark area outside the box dismisses whatever
// it holds.
export function initDialogFrame(page) {
  const { dialogOverlay: overlay, dialogContent: content } = page.els;
  let dismiss = null;

  page.showDialog = (nodes, onDismiss) => {
    content.replaceChildren(...nodes);
    dismiss = onDismiss;
    overlay.style.display = 'flex';
  };

  page.hideDialog = () => {
    overlay.style.display = 'none';
    content.replaceChildren();
    dismiss = null;
  };

  overlay.addEventListener('click', (event) => {
    if (event.target !== overlay) return;
    const onDismiss = dismiss;
    page.hideDialog();
    onDismiss?.();
  });
}
