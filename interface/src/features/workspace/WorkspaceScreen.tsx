import type { Screen } from "../../stores/navigation";
import PlaceholderScreen from "../../app/PlaceholderScreen";

/** The book workspace: manuscript tree, editor and writing tools. */
export default function WorkspaceScreen({ screen }: { screen: Extract<Screen, { name: "writing" }> }) {
  return <PlaceholderScreen screen={screen} />;
}
