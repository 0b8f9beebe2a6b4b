// Builds elements from fixed markup words; every text goes in as text.
//   el('button', { id: 'x', className: 'btn', text: '▶ 运行', disabled: true }, [children])
export function el(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null) continue;
    if (key === 'text') node.textContent = value;
    else if (key === 'className') node.className = value;
    else if (key === 'style') node.style.cssText = value;
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key in node && typeof value !== 'string') node[key] = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) if (child) node.append(child);
  if (tag === 'button' && !props.type) node.type = 'button';
  return node;
}
