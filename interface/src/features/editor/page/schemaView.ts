// A node drawn as the schema draws it, whose own element's changes made by the page (a drag's
// style, a fill mark) are no edit: the editor must not draw it afresh for them.
import { DOMSerializer, type Node as PMNode } from "@tiptap/pm/model";
import type { NodeView } from "@tiptap/pm/view";

export function schemaDrawnView(node: PMNode, ownChange: (attribute: string | null) => boolean): NodeView {
  // The schema's own drawing of the node, through its serializer's table (built once per schema).
  const drawn = DOMSerializer.fromSchema(node.type.schema).nodes[node.type.name](node);
  const { dom, contentDOM } = DOMSerializer.renderSpec(document, drawn);
  let current = node;
  return {
    dom,
    contentDOM,
    update: (n) => {
      if (n.type !== current.type || !n.sameMarkup(current)) return false;
      current = n;
      return true;
    },
    ignoreMutation: (m) => m.type === "attributes" && m.target === dom && ownChange(m.attributeName),
  };
}
