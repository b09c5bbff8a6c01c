export * from './writeNumber';
export * from './sizeOption';
export * from './aspectRatio';
export * from './inchSizes';
export * from './pixelSizes';
export * from './sizePlan';
export * from './sizeText';
