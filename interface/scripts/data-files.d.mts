export declare function runDataBuild(): void;
export declare function readDataFile(address: string): Uint8Array;
export declare function distBuilt(): boolean;
export declare function distHas(address: string): boolean;
export declare function distCss(): string;
export declare function readProjectFile(path: string): string;
export declare function dataHas(address: string): boolean;
export declare function sourceCss(): { path: string; text: string }[];
