function rows = table(rec)
    % rows = fenwick.table(rec) has one row per trace of every sweep of the recording, with the columns of the
    % Python package's rec.table(): a table where MATLAB has the class, else (Octave) a struct array of
    % traces x 1 whose fields are the columns.
    rows = rec.table();
end
