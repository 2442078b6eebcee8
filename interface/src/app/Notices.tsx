import { useNotices } from "../stores/notices";

export function Notices() {
  const notices = useNotices((s) => s.notices);
  const dismiss = useNotices((s) => s.dismiss);
  const corner = notices.filter((n) => !n.centered);
  const centered = notices.filter((n) => n.centered);
  const render = (n: (typeof notices)[number]) => (
    <div
      key={n.id}
      className={`notice notice--${n.kind}${n.leaving ? " notice--leaving" : ""}`}
      role={n.kind === "error" ? "alert" : "status"}
      data-testid="notice"
      data-kind={n.kind}
    >
      <div className="notice-text">
        <div className="notice-title">{n.title}</div>
        {n.body ? <div className="notice-body">{n.body}</div> : null}
      </div>
      {n.action ? (
        <button type="button" className="notice-action" onClick={() => n.action?.run()}>
          {n.action.label}
        </button>
      ) : null}
      <button type="button" className="notice-close" aria-label="Close" title="Close" onClick={() => dismiss(n.id)}>
        ×
      </button>
    </div>
  );
  return (
    <>
      <div className="notices" aria-live="polite" data-over-modals>
        {corner.map(render)}
      </div>
      {centered.length ? <div className="notices notices--centered" data-over-modals>{centered.map(render)}</div> : null}
    </>
  );
}
