import type { Screen } from "../../stores/navigation";
import PlaceholderScreen from "../../app/PlaceholderScreen";

/** The book details form: create, import, merge and edit. */
export default function BookDetailsScreen({ screen }: { screen: Extract<Screen, { name: "create" | "edit" }> }) {
  return <PlaceholderScreen screen={screen} />;
}
