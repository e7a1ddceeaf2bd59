// Drawing exchange: DXF, DWG, XYZ and CXF.
