function u = units()
    % u = fenwick.units() gives the unit of every field of rec.tree, of fenwick.table and of rec.segments, as
    % the recordings store the values: u.group, u.series, u.sweep, u.trace, u.channel (a sweep's
    % stimulus_channels), u.segment, u.table and u.recording map each field's name to its unit, for example
    % u.trace.holding is 'V' and u.series.rs is 'ohm'. 'y_unit' stands for the trace's own unit (its y_unit field,
    % 'A' or 'V'), 'stimulus unit' for the stimulus' (volts for a voltage clamp's command), 'day number' for
    % MATLAB's day numbers (datestr gives the date); '' marks a field without a unit. The holding level and the
    % stimulus voltage are volts in the voltage-clamp modes; in current clamp the files do not say.
    u = fenwick_mex('units');
end
