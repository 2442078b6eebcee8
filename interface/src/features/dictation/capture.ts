// The microphone through the web view: one channel with echo cancellation, noise suppression
// and gain control, an audio context asked for 16000 Hz, and an audio worklet that posts a copy
// of every block of the first channel to the page.

export interface Capture {
  /** The rate the context actually runs at. */
  rate: number;
  stop(): void;
}

export type StartCapture = (onBlock: (samples: Float32Array) => void) => Promise<Capture>;

const WORKLET = `
class VernacoCapture extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel && channel.length) this.port.postMessage(channel.slice(0));
    return true;
  }
}
registerProcessor("vernaco-capture", VernacoCapture);
`;

export const startMicrophone: StartCapture = async (onBlock) => {
  if (!navigator.mediaDevices?.getUserMedia) throw new DOMException("Microphone capture is not available", "NotFoundError");
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
  });
  let ctx: AudioContext | null = null;
  try {
    ctx = new AudioContext({ sampleRate: 16000 });
    const url = URL.createObjectURL(new Blob([WORKLET], { type: "application/javascript" }));
    try {
      await ctx.audioWorklet.addModule(url);
    } finally {
      URL.revokeObjectURL(url);
    }
    const source = ctx.createMediaStreamSource(stream);
    const node = new AudioWorkletNode(ctx, "vernaco-capture");
    node.port.onmessage = (e: MessageEvent<Float32Array>) => onBlock(e.data);
    source.connect(node);
    // The worklet writes nothing to its output; being in the graph keeps it running.
    node.connect(ctx.destination);
    const context = ctx;
    return {
      rate: context.sampleRate,
      stop() {
        node.port.onmessage = null;
        source.disconnect();
        node.disconnect();
        for (const t of stream.getTracks()) t.stop();
        void context.close().catch(() => {});
      },
    };
  } catch (e) {
    for (const t of stream.getTracks()) t.stop();
    void ctx?.close().catch(() => {});
    throw e;
  }
};
