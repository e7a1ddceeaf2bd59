// Raster pictures and their transformations.
